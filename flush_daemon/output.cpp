/* Every text of update goes out here rather than through the C library's
   streams, which write through writev alone: Linux 1.2 has none, and would
   see every listing, usage text and message lost. Each text goes out whole
   in one call where the kernel has writev, and a piece at a time where it
   has not (gather_write). */
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "flush_daemon.h"

/* All of it, after any short write; 0, or -1 with errno set. With no
   handler installed, no signal makes a write fail with EINTR. */
static int
write_all(int fd, struct iovec *v, int n)
{
	while (n > 0) {
		ssize_t w = gather_write(fd, v, n);
		if (w <= 0)
			return -1;
		for (; n > 0 && (size_t)w >= v->iov_len; v++, n--)
			w -= v->iov_len;
		if (n > 0) {
			v->iov_base = (char *)v->iov_base + w;
			v->iov_len -= w;
		}
	}
	return 0;
}

int
write_pieces(int fd, const char *const *pieces)
{
	struct iovec v[4];
	int n = 0;

	for (; n < 4 && pieces[n]; n++)
		v[n] = {(void *)pieces[n], strlen(pieces[n])};
	return write_all(fd, v, n);
}

void
print_message(const char *format, ...)
{
	char text[128];
	va_list ap;

	va_start(ap, format);
	vsnprintf(text, sizeof text, format, ap);
	va_end(ap);
	const char *pieces[] = {text, nullptr};
	write_pieces(2, pieces);
}

/* A whole listing waits here until flush_listing writes it in one call.
   On a terminal each line goes out as it is made, so that a refused
   read's message follows the lines before it. The error reported is the
   one the failed write left, kept at once. */
static char listing[4096];
static size_t waiting;
static int line_at_a_time = -1;
/* The first write that failed; it fails the run. */
static int lost;

static void
write_listing()
{
	struct iovec v = {listing, waiting};

	if (waiting > 0 && write_all(1, &v, 1) != 0 && !lost)
		lost = errno;
	waiting = 0;
}

void
print_listing(const char *format, ...)
{
	char line[160];
	va_list ap;

	if (line_at_a_time < 0)
		line_at_a_time = isatty(1);
	va_start(ap, format);
	size_t n = vsnprintf(line, sizeof line, format, ap);
	va_end(ap);
	if (n >= sizeof line)
		n = sizeof line - 1;
	if (waiting + n > sizeof listing)
		write_listing();
	memcpy(listing + waiting, line, n);
	waiting += n;
	if (line_at_a_time)
		write_listing();
}

int
flush_listing(const char *program)
{
	static int reported;

	write_listing();
	if (!lost)
		return 0;
	if (!reported) {
		const char *pieces[] = {program, ": write error: ",
					strerror(lost), "\n", nullptr};
		write_pieces(2, pieces);
		reported = 1;
	}
	return 1;
}
