# Where things install, below CMAKE_INSTALL_PREFIX: clp in the programs' folder, the plug-ins in
# the toolkits' folders, and what they load in a private folder they find relative to themselves.
include(GNUInstallDirs)
find_package(PkgConfig REQUIRED)

# Every file installs below CMAKE_INSTALL_PREFIX. The toolkits name their plug-in folders as
# absolute paths below their own prefix; the part below it is re-rooted under ours, so --prefix /usr
# reaches the system's folders and any other prefix keeps its files to itself.
pkg_get_variable(GDK_PIXBUF_PREFIX gdk-pixbuf-2.0 prefix)
set(MFCLP_GDK_PIXBUF_PREFIX ${GDK_PIXBUF_PREFIX} CACHE INTERNAL "gdk-pixbuf's own install prefix")
function(mfclp_below_prefix out path prefix)
  if(NOT IS_ABSOLUTE "${path}")
    set(${out} ${path} PARENT_SCOPE)
    return()
  endif()
  string(REGEX REPLACE "/+$" "" prefix "${prefix}")
  string(LENGTH "${prefix}/" length)
  string(FIND "${path}/" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${path} is not below ${prefix}, so it cannot follow the install prefix")
  endif()
  string(SUBSTRING "${path}" ${length} -1 below)
  set(${out} ${below} PARENT_SCOPE)
endfunction()

# The module and its kernel, once installed, live in a private folder beside the plug-in folders
# of the toolkits: the plug-ins find it through a run path relative to themselves, so an install
# works wherever it was put, under any prefix or DESTDIR.
pkg_get_variable(GDK_PIXBUF_LIBDIR gdk-pixbuf-2.0 libdir)
mfclp_below_prefix(private_libdir ${GDK_PIXBUF_LIBDIR}/mfclp12n ${GDK_PIXBUF_PREFIX})
set(MFCLP_PRIVATE_LIBDIR ${private_libdir} CACHE STRING
    "Where the installed plug-ins find the filter module and its kernel, below the install prefix")
# A cache written when this folder was absolute still holds the system's path.
mfclp_below_prefix(MFCLP_PRIVATE_LIBDIR ${MFCLP_PRIVATE_LIBDIR} ${GDK_PIXBUF_PREFIX})

# Run path of a program or plug-in built into BUILD_DIR and installed into PLUGIN_DIR, which is
# below the install prefix like the private folder: the private folder, relative to it. The build
# tree gets the same path, a link to the build's output folder, so the plug-in is built with the
# run path it is installed with: a run path that install has to rewrite is padded with empty
# entries, which the dynamic loader takes for the current folder.
function(mfclp_private_rpath target build_dir plugin_dir)
  file(RELATIVE_PATH to_private /${plugin_dir} /${MFCLP_PRIVATE_LIBDIR})
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_private}" BUILD_WITH_INSTALL_RPATH ON)
  get_filename_component(private_in_build ${build_dir}/${to_private} ABSOLUTE)
  string(FIND "${private_in_build}/" "${PROJECT_BINARY_DIR}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${target}: the private folder, ${to_private} from the plug-in, "
                        "falls outside the build tree; choose MFCLP_PRIVATE_LIBDIR nearer ${plugin_dir}")
  endif()
  get_filename_component(parent ${private_in_build} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_BINARY_DIR}/bin ${private_in_build} SYMBOLIC)
  # The module is loaded at run time, so nothing would build it before a test needs it.
  add_dependencies(${target} mfclp12x)
endfunction()

