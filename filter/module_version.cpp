// The module's name and version, recorded in the file where a host can read them without calling
// the module: on ELF systems a note (name "MFCLP", type 1) that the dynamic loader maps with the
// module, as it maps the build id. The exports stay the four the .def files list.
#if !defined(_WIN32)

#ifndef MODULE_NAME_AND_VERSION
#error "MODULE_NAME_AND_VERSION is the module's file name without extension, a space and its version"
#endif

// A note is its name size, its description size and its type, then both, each padded to four
// bytes. The section type must be SHT_NOTE for the linker to put it in a PT_NOTE segment, which
// only an assembler directive can say.
asm(".pushsection .note.mfclp.version,\"a\",@note\n"
    ".balign 4\n"
    ".long 2f - 1f\n"
    ".long 4f - 3f\n"
    ".long 1\n"
    "1: .asciz \"MFCLP\"\n"
    "2: .balign 4\n"
    "3: .asciz \"" MODULE_NAME_AND_VERSION "\"\n"
    "4: .balign 4\n"
    ".popsection\n");

#endif
