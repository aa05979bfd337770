/* The real program on this machine's kernel, which has no bdflush: every
   read and write is refused with errno 38, so only the paths that end
   without detaching run here. */
#include <fcntl.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run.h"

namespace {

// How each case wires the child's standard output: captured by the runner, pointed at /dev/full so
// that writes fail for lack of space, or closed so that writes fail on a bad descriptor.
enum Output { CAPTURED, FULL, CLOSED };

// One row of expected behaviour: the argument vector, whether to drop privileges, the output
// wiring, and the exit status and exact stdout and stderr text the program must produce.
struct Case {
	const char *name;
	std::vector<std::string> argv;
	int as_user;	/* run under an unprivileged uid */
	Output output;
	int status;
	std::string out, err;
};

// Lets gtest print a failing row as its name followed by its arguments rather than as raw bytes of
// the struct.
void
PrintTo(const Case &c, std::ostream *os)
{
	*os << c.name << ":";
	for (const auto &a : c.argv)
		*os << " " << a;
}

RunResult
run_case(const Case &c)
{
	RunOptions o;
	// Only a root test process changes uid; an unprivileged test process already runs the program
	// as an ordinary user, so the flag then needs no action.
	if (c.as_user && geteuid() == 0)
		o.uid = 65534;
	// The descriptor is opened here rather than by the runner, so it must be closed after run
	// returns; -1 marks that nothing was opened.
	int fd = c.output == FULL ? open("/dev/full", O_WRONLY) : -1;
	if (c.output == FULL)
		o.stdout_fd = fd;
	if (c.output == CLOSED)
		o.stdout_fd = RunOptions::CLOSED;
	RunResult r = run(UPDATE_PATH, c.argv, o);
	// With CAPTURED or CLOSED the descriptor stays -1 and nothing is closed.
	if (fd >= 0)
		close(fd);
	return r;
}

const std::string banner = "tarrow version 1.4\n";
// What each -d adds to stderr on this kernel: the first listing read is refused, so a listing
// prints only the banner on stdout.
const std::string read_refused = "quillet:(0) bdflush(00000002,&d)=-1 38\n";
// Prefixed with the name as invoked, for example "update" + notice or "./bin/update" + notice in
// the user cases.
const std::string notice =
	": not run as superuser, bdflush() and sync() called.\n";
// Kept apart from the "usage: name" prefix so that HelpNamesInvocation can check that the name
// comes from argv[0], as "usage: /sbin/upd" + usage_lines.
const std::string usage_lines =
	" [-012345678] [-d] [-s sync-delay] [-f flush-delay]\n"
	"  -0  Max fraction of LRU list to examine for dirty blocks \n"
	"  -1  Max number of dirty blocks to write each time bdflush"
	" activated \n"
	"  -2  Num of clean buffers to be loaded onto free list by"
	" refill_freelist \n"
	"  -3  Dirty block threshold for activating bdflush in"
	" refill_freelist \n"
	"  -4  Percentage of cache to scan for free clusters \n"
	"  -5  Time for data buffers to age before flushing \n"
	"  -6  Time for non-data (dir, bitmap, etc) buffers to age before"
	" flushing \n"
	"  -7  Time buffer cache load average constant \n"
	"  -8  LAV ratio (used to determine threshold for buffer"
	" fratricide) \n"
	"  -d  Display kernel parameters\n"
	"  -f  Call flush this often (in seconds)\n"
	"  -h  Give this help\n"
	"  -s  If acting as update then call sync this often (in seconds)\n";
const std::string usage = "usage: update" + usage_lines;

/* The option parser's diagnostics are worded by the C library. */
const bool musl = std::string(PROGRAMS_LIBC) == "musl";

// The expected diagnostic for an unknown option letter; for "x" outside musl it is "update:
// invalid option -- 'x'\n".
std::string
bad_option(const std::string &letter)
{
	return musl ? "update: unrecognized option: " + letter + "\n"
		    : "update: invalid option -- '" + letter + "'\n";
}

// The same choice of wording for an option left without its argument, as with a trailing -s or -4.
std::string
missing_argument(const std::string &letter)
{
	return musl ? "update: option requires an argument: " + letter + "\n"
		    : "update: option requires an argument -- '" + letter +
			  "'\n";
}

// A refused write carries no index tag, unlike read_refused; for example, refused("9,12") gives
// "quillet: bdflush(9,12)=-1 38\n".
std::string
refused(const std::string &code_and_value)
{
	return "quillet: bdflush(" + code_and_value + ")=-1 38\n";
}

// An empty fixture; each parameterized table below is instantiated over it.
class Runs : public testing::TestWithParam<Case> {};

// One body serves all four tables, and stdout, stderr and status are each compared exactly.
TEST_P(Runs, StatusAndOutput)
{
	RunResult r = run_case(GetParam());
	EXPECT_EQ(r.out, GetParam().out);
	EXPECT_EQ(r.err, GetParam().err);
	EXPECT_EQ(r.status, GetParam().status);
}

/* Listings and writes act at once, in command-line order. */
const Case option_cases[] = {
	{"List", {"update", "-d"}, 0, CAPTURED, 0, banner, read_refused},
	{"ListTwice", {"update", "-d", "-d"}, 0, CAPTURED, 0, banner + banner,
	 read_refused + read_refused},
	{"DelaysThenList", {"update", "-s", "5", "-f", "1", "-d"}, 0, CAPTURED,
	 0, banner, read_refused},
	{"OperandBeforeList", {"update", "foo", "-d", "bar"}, 0, CAPTURED, 0,
	 banner, read_refused},
	{"WriteFirst", {"update", "-0", "7"}, 0, CAPTURED, 1, "",
	 refused("3,7")},
	{"WriteLast", {"update", "-8", "7"}, 0, CAPTURED, 1, "",
	 refused("19,7")},
	{"WriteSeventh", {"update", "-7", "1"}, 0, CAPTURED, 1, "",
	 refused("17,1")},
	{"WriteStopsOptions", {"update", "-3", "12", "-d"}, 0, CAPTURED, 1, "",
	 refused("9,12")},
	{"ListThenWrite", {"update", "-d", "-5", "10"}, 0, CAPTURED, 1, banner,
	 read_refused + refused("13,10")},
	{"Help", {"update", "-h"}, 0, CAPTURED, 1, "", usage},
	{"HelpNamesInvocation", {"/sbin/upd", "-h"}, 0, CAPTURED, 1, "",
	 "usage: /sbin/upd" + usage_lines},
	{"HelpAfterList", {"update", "-d", "-h"}, 0, CAPTURED, 1, banner,
	 read_refused + usage},
	{"NinthDigit", {"update", "-9"}, 0, CAPTURED, 1, "",
	 bad_option("9") + usage},
	{"UnknownLetterStopsOptions", {"update", "-x", "-d"}, 0, CAPTURED, 1,
	 "", bad_option("x") + usage},
	{"MissingDelay", {"update", "-s"}, 0, CAPTURED, 1, "",
	 missing_argument("s") + usage},
	{"MissingValue", {"update", "-d", "-4"}, 0, CAPTURED, 1, banner,
	 read_refused + missing_argument("4") + usage},
};
// The lambda names each generated test after its row, so names within a table must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(FlushDaemon, Runs, testing::ValuesIn(option_cases),
    [](const auto &info) { return std::string(info.param.name); });

/* The refused write shows the value as parsed. */
const Case number_cases[] = {
	{"Letters", {"update", "-3", "abc"}, 0, CAPTURED, 1, "",
	 refused("9,0")},
	{"TrailingLetters", {"update", "-3", "12xyz"}, 0, CAPTURED, 1, "",
	 refused("9,12")},
	{"Negative", {"update", "-3", "-12"}, 0, CAPTURED, 1, "",
	 refused("9,-12")},
	{"LoneMinus", {"update", "-3", "-"}, 0, CAPTURED, 1, "",
	 refused("9,0")},
	{"SpaceAndPlus", {"update", "-3", " +7"}, 0, CAPTURED, 1, "",
	 refused("9,7")},
	{"JustTooLarge", {"update", "-3", "2147483648"}, 0, CAPTURED, 1, "",
	 refused("9,2147483647")},
	{"FarTooLarge", {"update", "-3", "99999999999999999999"}, 0, CAPTURED,
	 1, "", refused("9,2147483647")},
	{"JustTooSmall", {"update", "-3", "-2147483649"}, 0, CAPTURED, 1, "",
	 refused("9,-2147483648")},
	{"Smallest", {"update", "-3", "-2147483648"}, 0, CAPTURED, 1, "",
	 refused("9,-2147483648")},
};
// Out-of-range text is expected clamped to the int limits, so 2147483648 shows as 2147483647 and
// -2147483649 as -2147483648, while text with no leading number shows as 0.
INSTANTIATE_TEST_SUITE_P(Numbers, Runs, testing::ValuesIn(number_cases),
    [](const auto &info) { return std::string(info.param.name); });

/* Without -d an ordinary user gets one flush and one sync; a listing or a
   failed option ends the run before that. */
const Case user_cases[] = {
	{"Plain", {"update"}, 1, CAPTURED, 0, "", "update" + notice},
	{"NamedAsInvoked", {"./bin/update", "-s", "1", "-f", "2", "foo"}, 1,
	 CAPTURED, 0, "", "./bin/update" + notice},
	{"ListOptionTakenAsDelay", {"update", "-s", "-d"}, 1, CAPTURED, 0, "",
	 "update" + notice},
	{"ListOnly", {"update", "-d"}, 1, CAPTURED, 0, banner, read_refused},
	{"ListAfterDoubleDash", {"update", "foo", "--", "-d"}, 1, CAPTURED, 0,
	 "", "update" + notice},
	{"RefusedWrite", {"update", "-1", "100"}, 1, CAPTURED, 1, "",
	 refused("5,100")},
};
// In ListOptionTakenAsDelay the "-d" is consumed as the argument of -s, and after "--" it is an
// operand, so neither row lists anything.
INSTANTIATE_TEST_SUITE_P(OrdinaryUser, Runs, testing::ValuesIn(user_cases),
    [](const auto &info) { return std::string(info.param.name); });

/* A listing that cannot be written fails the run. */
const Case output_cases[] = {
	{"Full", {"update", "-d"}, 0, FULL, 1, "",
	 read_refused + "update: write error: No space left on device\n"},
	{"Closed", {"update", "-d"}, 0, CLOSED, 1, "",
	 read_refused + "update: write error: Bad file descriptor\n"},
	{"ReportedOnce", {"update", "-d", "-d"}, 0, FULL, 1, "",
	 read_refused + "update: write error: No space left on device\n" +
	 read_refused},
};
// In ReportedOnce the second listing's write error is not printed again; only its refused read
// follows.
INSTANTIATE_TEST_SUITE_P(Output, Runs, testing::ValuesIn(output_cases),
    [](const auto &info) { return std::string(info.param.name); });

/* A usage text longer than its pipe, whose write comes back short: the
   rest must follow it. */
TEST(Output, WholeAfterAShortWrite)
{
	// A name of 20000 letters cycling a to z, used as argv[0], makes the usage line far longer
	// than a single write into the stalled pipe can take.
	std::string name;
	for (int i = 0; i < 20000; i++)
		name += (char)('a' + i % 26);
	RunResult r = run_stopped_on_full_pipe(UPDATE_PATH, {name, "-h"});
	EXPECT_EQ(r.status, 1);
	// The full text must arrive in order, so the bytes left over after the short write must be
	// written rather than dropped.
	EXPECT_EQ(r.err, "usage: " + name + usage_lines);
}

} // namespace
