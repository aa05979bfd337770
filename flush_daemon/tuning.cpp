/*
 * Reads and sets the kernel's bdflush tuning parameters, numbered by the names table. Parameter n
 * is read with function code 2n+2, the kernel storing it at value's address, and set with 2n+3,
 * which takes the value itself. Listed lines go through print_listing, which the caller ends with
 * flush_listing.
 */
#include <errno.h>
#include <limits.h>
#include <stdlib.h>

#include "flush_daemon.h"

// The null entry ends the listing loop, so this table's length sets how many parameters are read.
static constexpr const char *tuning_parameter_names[] = {
	"Max fraction of LRU list to examine for dirty blocks",
	"Max number of dirty blocks to write each time bdflush activated",
	"Num of clean buffers to be loaded onto free list by refill_freelist",
	"Dirty block threshold for activating bdflush in refill_freelist",
	"Percentage of cache to scan for free clusters",
	"Time for data buffers to age before flushing",
	"Time for non-data (dir, bitmap, etc) buffers to age before flushing",
	"Time buffer cache load average constant",
	"LAV ratio (used to determine threshold for buffer fratricide).",
	nullptr,
};

static constexpr char daemon_version[] = "1.4";

static constexpr char read_failed_message[] =
	"quillet:(%d) bdflush(%08x,&d)=%d %d\n";
static constexpr char write_refused_message[] =
	"quillet: bdflush(%d,%d)=%d %d\n";

/* Out-of-range text takes the nearest 32-bit bound, whatever long's width. */
int
parse_number(const char *text)
{
	// Text without digits gives 0; with a 64-bit long, "99999999999" becomes INT_MAX.
	long n = strtol(text, nullptr, 10);

	if (n > INT_MAX)
		return INT_MAX;
	if (n < INT_MIN)
		return INT_MIN;
	return (int)n;
}

/* A failed read ends the listing, and the parameter it failed on gets no
   line: the value would be stale or never set. */
void
list_tuning_parameters()
{
	int value = 0;

	print_listing("tarrow version %s\n", daemon_version);
	for (int n = 0; tuning_parameter_names[n]; n++) {
		// For n = 4 the read code is 10, and setting uses 11.
		int code = 2 * n + 2;
		int r = kernel_request(code, (long)&value);

		if (r != 0) {
			print_message(read_failed_message, n, (unsigned)code,
				      r, errno);
			return;
		}
		print_listing("%d: %5d %s\n", n, value,
			      tuning_parameter_names[n]);
	}
}

void
set_tuning_parameter(int n, const char *text)
{
	int value = parse_number(text);
	int code = 2 * n + 3;
	int r = kernel_request(code, value);

	if (r == 0)
		return;
	print_message(write_refused_message, code, value, r, errno);
	// A refused setting ends the run at once, so later options never act.
	exit(1);
}
