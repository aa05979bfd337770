/* The kinds of kernel of before 2.6, one row each: what the checks of
   old.c expect of them. */
#include "init.h"

const struct OldKernel old_kernels[] = {
	{"linux-2.4", ENDS_CALLER, "/dev/hda", 0, PARTITIONS, 300},
	{"linux-2.2", ENDS_CALLER, "/dev/hda", 0, DISK_WBLK, 300},
	/* Old buffers, a file's as the disk's, are written back only when
	   asked, so the daemons write a file on the disk's own ext2. 255 is
	   the highest descriptor there. */
	{"linux-2.0", FLUSHES_AND_RETURNS, "/dev/hda", 1, DISK_WBLK, 255},
};
const size_t old_kernel_count = sizeof old_kernels / sizeof *old_kernels;
