/* The kinds of kernel of before 2.6, one row each: what the checks of
   old.c and old_daemons.c expect of them. */
#include "init.h"

const struct OldKernel old_kernels[] = {
	/* The kernel's own flush thread writes old buffers back. */
	{"linux-2.4", RETURNS_AT_ONCE, ENDS_CALLER,
	 {30, 500, 0, 0, 500, 3000, 60, 20, 0}, 1, "/dev/hda", 0, 64,
	 PARTITIONS, 300},
	{"linux-2.2", RETURNS_AT_ONCE, ENDS_CALLER,
	 {40, 500, 64, 256, 500, 3000, 500, 1884, 2}, 1, "/dev/hda", 0, 64,
	 DISK_WBLK, 300},
	/* Old buffers, a file's as the disk's, are written back only when
	   asked, so the daemons write a file on the disk's own ext2. 255 is
	   the highest descriptor there. */
	{"linux-2.0", RETURNS_AT_ONCE, FLUSHES_AND_RETURNS,
	 {40, 500, 64, 64, 15, 3000, 500, 1884, 2}, 1, "/dev/hda", 1, 64,
	 DISK_WBLK, 255},
	/* The flush daemon lives inside the call, writing every dirty buffer
	   back whenever it wakes; old buffers as on 2.0. No /proc/sys. The
	   root is hda, and the daemons write hdb itself, where a file's
	   inode block would be read back in between, and reads count too. */
	{"linux-1.2", STAYS_INSIDE, FLUSHES_AND_RETURNS,
	 {25, 500, 64, 256, 15, 3000, 500, 1884, 2}, 0, "/dev/hdb", 0, 16,
	 DISK_REQUESTS, 255},
};
const size_t old_kernel_count = sizeof old_kernels / sizeof *old_kernels;
