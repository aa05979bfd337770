/* Reporting and checking: one console line per check, each starting with
   "real-kernel: ", and the files the checks read. */
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/times.h>
#include <time.h>
#include <unistd.h>

#include "init.h"

int checks, faults;
/* What the checks being made are about, such as "musl listing". */
char subject[64];

long
now_ms(void)
{
	struct timespec t;

	/* Before 2.6 only the clock ticks count from the boot. */
	if (clock_gettime(CLOCK_MONOTONIC, &t) != 0)
		return times(NULL) * 1000L / sysconf(_SC_CLK_TCK);
	return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* One write per line, so that kernel messages cannot split it. */
void
say(const char *format, ...)
{
	char line[2048] = "real-kernel: ";
	va_list ap;

	va_start(ap, format);
	vsnprintf(line + 13, sizeof line - 14, format, ap);
	va_end(ap);
	strcat(line, "\n");
	if (write(1, line, strlen(line)) < 0) {
		/* The console is all there is. */
	}
}

void
fail(const char *what)
{
	checks++;
	faults++;
	say("FAIL %s: %m", what);
}

static void
quote(char *dst, size_t size, const char *s)
{
	size_t n = 0;

	dst[n++] = '"';
	for (; *s && n + 6 < size; s++) {
		unsigned char c = *s;
		if (c == '\n')
			n += sprintf(dst + n, "\\n");
		else if (c == '"' || c == '\\')
			n += sprintf(dst + n, "\\%c", c);
		else if (c < ' ' || c > '~')
			n += sprintf(dst + n, "\\%03o", c);
		else
			dst[n++] = c;
	}
	strcpy(dst + n, *s ? "\"..." : "\"");
}

void
report(int ok, const char *what, const char *expected, const char *actual)
{
	checks++;
	faults += !ok;
	if (ok)
		say("ok   %s %s: %s", subject, what, actual);
	else
		say("FAIL %s %s: expected %s, actual %s", subject, what,
		    expected, actual);
}

void
check_text(const char *what, const char *expected, const char *actual)
{
	char e[900], a[900];

	quote(e, sizeof e, expected);
	quote(a, sizeof a, actual);
	report(strcmp(expected, actual) == 0, what, e, a);
}

void
check_range(const char *what, long low, long high, long actual)
{
	char e[64], a[32];

	if (low == high)
		snprintf(e, sizeof e, "%ld", low);
	else
		snprintf(e, sizeof e, "%ld to %ld", low, high);
	snprintf(a, sizeof a, "%ld", actual);
	report(low <= actual && actual <= high, what, e, a);
}

size_t
read_file(const char *path, char *buf, size_t size)
{
	int fd = open(path, O_RDONLY);
	ssize_t n = fd < 0 ? 0 : read(fd, buf, size - 1);

	if (fd >= 0)
		close(fd);
	buf[n > 0 ? n : 0] = '\0';
	return n > 0 ? n : 0;
}

int
starts(const char *line, const char *prefix)
{
	return strncmp(line, prefix, strlen(prefix)) == 0;
}
