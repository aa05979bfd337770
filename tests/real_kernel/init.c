/* The first process of a test machine: runs update, as each build of it in
   /BUILD/update, on the kernel it boots, writes one line per check to the
   console and restarts the machine, which the emulator takes as its end.
   Then it runs the test programs that /rows lists, one "BUILD PATH" a line,
   passing their own lines on. Every line starts with "real-kernel: "; the
   last one counts the faults. /kind names the kernel: on one of before 2.6
   (a row of kinds.c), which keeps bdflush's parameters, it checks them,
   the daemons on a disk, and /musl/test's answers instead. */
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

#include "init.h"

const struct OldKernel *old;

/* No devtmpfs before 2.6. 2.2, 2.0 and 1.2 have no serial console, so
   /dev/console would be the screen. */
static int
open_old_console(void)
{
	mknod("/dev/ttyS0", S_IFCHR | 0600, makedev(4, 64));
	mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3));
	mknod("/dev/hda", S_IFBLK | 0660, makedev(3, 0));
	mknod("/dev/hdb", S_IFBLK | 0660, makedev(3, 64));
	return open("/dev/ttyS0", O_RDWR);
}

static int
open_console(void)
{
	if (old) {
		mount("proc", "/proc", "proc", 0, NULL);
		return open_old_console();
	}
	mount("devtmpfs", "/dev", "devtmpfs", 0, NULL);
	mount("proc", "/proc", "proc", 0, NULL);
	mount("sysfs", "/sys", "sysfs", 0, NULL);
	/* Pseudo-terminals, for the rows that run update on one. */
	mkdir("/dev/pts", 0755);
	mount("devpts", "/dev/pts", "devpts", 0, "mode=620,ptmxmode=666");
	return open("/dev/console", O_RDWR);
}

int
main(void)
{
	struct utsname u;
	char kind[32];
	long booted;
	int fd;

	read_file("/kind", kind, sizeof kind);
	kind[strcspn(kind, "\n")] = '\0';
	for (size_t i = 0; i < old_kernel_count; i++)
		if (strcmp(kind, old_kernels[i].name) == 0)
			old = &old_kernels[i];
	fd = open_console();
	dup2(fd, 0);
	dup2(fd, 1);
	dup2(fd, 2);
	if (fd > 2)
		close(fd);
	booted = now_ms();
	uname(&u);
	say("kernel %s, init started %ld ms after boot", u.release, booted);
	if (old)
		check_old_kernel();
	else
		check_today_kernel();
	say("checks took %ld ms", now_ms() - booted);
	say("%d checks, %d failed", checks, faults);
	reboot(RB_AUTOBOOT);
	return 1;
}
