/* Kernels older than 2.4, the 486's own among them, lack the calls that
   the C library makes on i386 for geteuid, getrlimit and readdir, 2.0
   the one it makes for signal, and 1.2 those it makes for writev and
   sleep; it has no fallback of its own. Once its call has failed with
   ENOSYS, these ask the older calls that such kernels keep. */
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "flush_daemon.h"

/* i386's numbers for them. */
static constexpr long GETEUID_16 = 49;
static constexpr long OLD_SIGACTION = 67;
static constexpr long OLD_GETRLIMIT = 76;
static constexpr long OLD_GETDENTS = 141;
static constexpr long OLD_SELECT = 82;
/* The most asked of the old select at once: 1.2 counts its timeout in
   ticks in an unsigned long, which a day's fits. */
static constexpr unsigned LONGEST_WAIT = 86400;

/* Weak, so that a test build can stand in for the old kernel where the
   processor never had these calls. */
__attribute__((weak)) long
old_kernel_call(long number, long first, long second, long third)
{
#if defined(__i386__)
	return syscall(number, first, second, third);
#else
	(void)number;
	(void)first;
	(void)second;
	(void)third;
	errno = ENOSYS;
	return -1;
#endif
}

/* The 32-bit id calls came together, so a getgroups that fails with
   ENOSYS tells a missing geteuid from an id that reads as -ENOSYS, which
   is what a C library passes on. The 16-bit id comes back zero-extended. */
uid_t
effective_uid()
{
	uid_t id = geteuid();

	if (id != (uid_t)-ENOSYS || getgroups(0, nullptr) >= 0 ||
	    errno != ENOSYS)
		return id;
	long old = old_kernel_call(GETEUID_16, 0, 0, 0);
	return old < 0 ? id : (uid_t)(uint16_t)old;
}

/* The old call's action: handler, a one-word mask, flags, restorer. */
void
ignore_signal(int sig)
{
	uint32_t old_action[4] = {(uint32_t)(uintptr_t)SIG_IGN, 0, 0, 0};

	if (signal(sig, SIG_IGN) == SIG_ERR && errno == ENOSYS)
		old_kernel_call(OLD_SIGACTION, sig, (long)old_action, 0);
}

/* Linux 1.2 has no writev: there the pieces go out one at a time. */
ssize_t
gather_write(int fd, const struct iovec *pieces, int count)
{
	ssize_t w = writev(fd, pieces, count);

	if (w < 0 && errno == ENOSYS)
		return write(fd, pieces->iov_base, pieces->iov_len);
	return w;
}

/* Without nanosleep the C library's sleep returns at once, and the update
   process would ask for flushes back to back. The old select takes its
   five arguments through one pointer; with no descriptors it only waits. */
void
pause_seconds(unsigned seconds)
{
	/* sleep returns early only where nanosleep failed, errno telling
	   why. */
	if (sleep(seconds) == 0 || errno != ENOSYS)
		return;
	while (seconds > 0) {
		unsigned part = seconds < LONGEST_WAIT ? seconds : LONGEST_WAIT;
		long timeout[2] = {(long)part, 0};
		long args[5] = {0, 0, 0, 0, (long)timeout};

		old_kernel_call(OLD_SELECT, (long)args, 0, 0);
		seconds -= part;
	}
}

int
resource_limit(int resource, struct rlimit *limit)
{
	/* A reply that never came is a limit of 0: nothing is closed. */
	uint32_t old[2] = {0, 0};

	if (getrlimit(resource, limit) == 0)
		return 0;
	if (errno != ENOSYS ||
	    old_kernel_call(OLD_GETRLIMIT, resource, (long)old, 0) != 0)
		return -1;
	limit->rlim_cur = old[0];
	limit->rlim_max = old[1];
	return 0;
}

/* The old getdents's records: 32-bit inode and offset, the length, and
   the name. Read on from where the C library's failed read left the
   directory, which is its start. */
static struct dirent *
read_old_entry(int fd)
{
	static char records[1024];
	static long filled, used;
	static struct dirent entry;
	uint16_t length;

	if (used >= filled) {
		filled = old_kernel_call(OLD_GETDENTS, fd, (long)records,
					 sizeof records);
		used = 0;
		if (filled <= 0)
			return nullptr;
	}
	const char *record = records + used;
	memcpy(&length, record + 8, sizeof length);
	used += length;
	memset(&entry, 0, sizeof entry);
	strncpy(entry.d_name, record + 10, sizeof entry.d_name - 1);
	return &entry;
}

/* Once the C library's read has failed with ENOSYS, every read of the
   listing is the old one's. */
struct dirent *
read_entry(DIR *dir)
{
	static int old_listing;

	if (!old_listing) {
		errno = 0;
		struct dirent *e = readdir(dir);
		if (e || errno != ENOSYS)
			return e;
		old_listing = 1;
	}
	return read_old_entry(dirfd(dir));
}
