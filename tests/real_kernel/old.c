/* The checks of the kernels of before 2.6, whose bdflush keeps nine
   parameters, as the musl build for the 486 meets them: the listing and
   its writes, and the refusals. What differs between the kinds is their
   row in kinds.c. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "init.h"

/* Before 2.6: bdflush keeps nine parameters, the ones that
   /proc/sys/vm/bdflush shows from 2.0 on. On 2.2 and 2.4 parameter 4 is
   the interval of the kernel's own flush thread, and 0 stops it after its
   next run; before, it is a share of the cache. */
static const char *const parameter_names[] = {
	"Max fraction of LRU list to examine for dirty blocks",
	"Max number of dirty blocks to write each time bdflush activated",
	"Num of clean buffers to be loaded onto free list by refill_freelist",
	"Dirty block threshold for activating bdflush in refill_freelist",
	"Percentage of cache to scan for free clusters",
	"Time for data buffers to age before flushing",
	"Time for non-data (dir, bitmap, etc) buffers to age before flushing",
	"Time buffer cache load average constant",
	"LAV ratio (used to determine threshold for buffer fratricide).",
};
enum { KUPDATE_INTERVAL = 4, DATA_AGE = 5 };
enum { DISK_KB = 64 };

static const struct Case old_cases[] = {
	{"write out of bounds", {"update", "-1", "999999"}, 0, 1, "",
	 "quillet: bdflush(5,999999)=-1 22\n"},
	{"ordinary user", {"update"}, 65534, 0, "",
	 "update: not run as superuser, bdflush() and sync() called.\n"},
	{"ordinary user's listing", {"update", "-d"}, 65534, 0,
	 "tarrow version 1.4\n", "quillet:(0) bdflush(00000002,&d)=-1 1\n"},
};

static int
read_parameters(long *values)
{
	char text[256], *p = text, *end;
	int n;

	read_file("/proc/sys/vm/bdflush", text, sizeof text);
	for (n = 0; n < PARAMETERS; n++, p = end) {
		values[n] = strtol(p, &end, 10);
		if (end == p)
			break;
	}
	return n;
}

static void
format_values(char *out, size_t size, const long *values)
{
	size_t n = 0;

	out[0] = '\0';
	for (int i = 0; i < PARAMETERS && n < size; i++)
		n += snprintf(out + n, size - n, i ? " %ld" : "%ld", values[i]);
}

/* update [-N VALUE] -d lists the values expected, and so does the
   kernel's own file where there is one. */
static void
check_listing(const char *name, const char *option, const char *value,
	      const long *expected)
{
	char listing[2048], want[256], got[256];
	struct Case c = {name, {"update", "-d"}, 0, 0, listing, ""};
	long values[PARAMETERS] = {0};
	size_t n;

	if (option) {
		c.argv[1] = option;
		c.argv[2] = value;
		c.argv[3] = "-d";
	}
	n = snprintf(listing, sizeof listing, "tarrow version 1.4\n");
	for (int i = 0; i < PARAMETERS; i++)
		n += snprintf(listing + n, sizeof listing - n, "%d: %5ld %s\n",
			      i, expected[i], parameter_names[i]);
	run_case("musl", &c);
	if (!old->proc_sys)
		return;
	read_parameters(values);
	format_values(want, sizeof want, expected);
	format_values(got, sizeof got, values);
	check_text("/proc/sys/vm/bdflush", want, got);
}

void
check_old_kernel(void)
{
	long values[PARAMETERS], stopped[PARAMETERS];
	char interval[32];

	memcpy(values, old->start, sizeof values);
	check_listing("listing", NULL, NULL, values);
	memcpy(stopped, values, sizeof stopped);
	stopped[KUPDATE_INTERVAL] = 0;
	check_listing("write", "-4", "0", stopped);
	for (size_t i = 0; i < sizeof old_cases / sizeof *old_cases; i++)
		run_case("musl", &old_cases[i]);
	run_rows_of_test();
	check_old_daemons();
	snprintf(interval, sizeof interval, "%ld", values[KUPDATE_INTERVAL]);
	/* The ages stay as the update process set them. */
	if (old->code1 == FLUSHES_AND_RETURNS)
		values[DATA_AGE] = values[DATA_AGE + 1] = 100;
	check_listing("restored", "-4", interval, values);
}
