/* The MZ executable of the MS-DOS build, in the small model: one code
 * segment and one data segment, each addressed from 0.
 *
 *   file:   MZ header (32 bytes) | code | read-only data and data
 *   memory: CS -> code; DS = ES = SS -> null guard, data, bss, stack
 *
 * The header names no relocations: DOS adds the load segment to the CS
 * and SS that it holds, and SS is the data segment (the code's size in
 * paragraphs above CS), so the start-up code finds DS there. The bss and
 * the stack are the header's extra paragraphs; its maximum equals its
 * minimum, so that DOS leaves the rest of memory free (for a child
 * program of the test runner, for one).
 */
OUTPUT_FORMAT(binary)
ENTRY(dos_start)

dos_stack_size = DEFINED(dos_stack_size) ? dos_stack_size : 2048;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                               /* "MZ" */
        SHORT(dos_file_size % 512)                  /* bytes in the last page */
        SHORT((dos_file_size + 511) / 512)          /* pages */
        SHORT(0)                                    /* relocations */
        SHORT(2)                                    /* header paragraphs */
        SHORT(dos_extra_paragraphs)                 /* minimum extra paragraphs */
        SHORT(dos_extra_paragraphs)                 /* maximum extra paragraphs */
        SHORT(dos_code_paragraphs)                  /* SS, from the load segment */
        SHORT(dos_stack_top)                        /* SP */
        SHORT(0)                                    /* checksum */
        SHORT(dos_start)                            /* IP */
        SHORT(0)                                    /* CS, from the load segment */
        SHORT(0x1C)                                 /* relocation table's offset */
        SHORT(0)                                    /* overlay */
        LONG(0)
    }

    .text 0 : AT(32)
    {
        *(.text.dos_start)
        *(.text .text.*)
        . = ALIGN(16);
    }
    dos_code_size = SIZEOF(.text);
    dos_code_paragraphs = dos_code_size / 16;

    .data 0 : AT(32 + dos_code_size)
    {
        /* DS:0000 is the null pointer's address: 16 bytes of zeros sit
         * there, so that no object has it and a null pointer read as a
         * text reads as an empty one. */
        dos_null_guard = .;
        LONG(0) LONG(0) LONG(0) LONG(0)
        dos_null_guard_end = .;
        *(.rodata .rodata.*)
        *(.data .data.*)
        dos_constructors_start = .;
        *(.init_array .init_array.* .ctors .ctors.*)
        dos_constructors_end = .;
        . = ALIGN(16);
    }
    dos_data_size = SIZEOF(.data);
    dos_file_size = 32 + dos_code_size + dos_data_size;

    .bss dos_data_size (NOLOAD) :
    {
        dos_bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        dos_bss_end = .;
        dos_stack_bottom = .;
        . += dos_stack_size;
        dos_stack_top = .;
    }
    dos_extra_paragraphs = (dos_stack_top - dos_data_size) / 16;

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.fini_array*) }
}

ASSERT(dos_code_size <= 0x10000, "the code does not fit one 64 KiB segment")
ASSERT(dos_stack_top <= 0xFFF0, "data, bss and stack do not fit one 64 KiB segment")
ASSERT(dos_constructors_end == dos_constructors_start, "no static object may need a constructor: nothing runs them")
