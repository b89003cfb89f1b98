/* Added to every link of a build with split debug information: drops GCC's
   name tables for a gdb index (nothing builds one from them, and they were two
   thirds of every linked program). The rest of the default layout is kept. */
SECTIONS
{
    /DISCARD/ : { *(.debug_gnu_pubnames) *(.debug_gnu_pubtypes) }
}
INSERT AFTER .comment;
