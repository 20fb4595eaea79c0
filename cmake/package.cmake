# The Debian packages, made by `cpack --config build/linux/CPackConfig.cmake` (the `package`
# target): mfclp12n holds clp, both modules with the kernel in their private folder, the
# gdk-pixbuf loader, the MIME type, the thumbnailer entry, the association with the viewers, the
# libmagic entry, the manual page and the completion;
# the Qt image plugins go in a package for each Qt, as Debian splits its own. Nothing runs on
# install or removal: the files land in folders whose packages declare triggers on them
# (gdk-pixbuf's loader folder, shared-mime-info's packages folder, man-db's pages), and those
# packages refresh their caches then.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mfclp12n)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PACKAGE_CONTACT "The mfclp12n developers <mfclp12n@invalid>")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL mfclp12n qt5)
if(MFCLP_QT6)
  list(APPEND CPACK_COMPONENTS_ALL qt6)
endif()
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends computed from the binaries by dpkg-shlibdeps; the kernel and the win32 library are the
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# package's own, which dpkg-shlibdeps finds where the build wrote them (the Qt plugins' packages
# do not hold them, and depend on mfclp12n for them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/bin)

set(CPACK_DEBIAN_MFCLP12N_PACKAGE_NAME mfclp12n)
set(CPACK_DEBIAN_MFCLP12N_PACKAGE_SECTION graphics)
# The caches the files are listed in are those packages' own: without them nothing reads the
# loader or the type, nor the completion.
set(CPACK_DEBIAN_MFCLP12N_PACKAGE_RECOMMENDS "shared-mime-info, libgdk-pixbuf2.0-bin, bash-completion")
set(CPACK_DEBIAN_MFCLP12N_PACKAGE_SUGGESTS "qt5-image-formats-plugin-clp, qt6-image-formats-plugin-clp")
string(CONCAT CPACK_COMPONENT_MFCLP12N_DESCRIPTION
    "Windows clipboard files (.CLP) as pictures: clp, the filter modules and a gdk-pixbuf loader\n"
    "clp looks into Windows clipboard files, turns their pictures into PNG or BMP files and\n"
    "their texts into UTF-8, and turns pictures into Windows 3.x clipboard files, through the\n"
    "filter modules mfclp12x (every clipboard file) and mfclp12n (Windows 3.x ones).\n"
    "The gdk-pixbuf loader, the MIME type image/x-clp and a thumbnailer entry let image viewers\n"
    "and file managers open clipboard files and show their thumbnails.")
foreach(major 5 6)
  set(CPACK_DEBIAN_QT${major}_PACKAGE_NAME qt${major}-image-formats-plugin-clp)
  set(CPACK_DEBIAN_QT${major}_PACKAGE_SECTION libs)
  set(CPACK_COMPONENT_QT${major}_DEPENDS mfclp12n)
  string(CONCAT CPACK_COMPONENT_QT${major}_DESCRIPTION
      "Qt ${major} image plugin for Windows clipboard files (.CLP)\n"
      "Lets Qt ${major} programs (image viewers, file managers and their thumbnailers) read the\n"
      "pictures of Windows clipboard files through the mfclp12x filter module of mfclp12n.")
endforeach()
include(CPack)
