/* The first process of a test machine, in rooms: report.c says and checks,
   process.c starts, watches and ends processes, today.c checks today's
   kernels, and old.c, old_daemons.c and old_test.c the old ones, each kind
   a row of kinds.c; init.c is the entry. */
#include <stddef.h>
#include <sys/types.h>

struct Case {
	const char *name;
	const char *argv[5];
	int uid;	/* 0, or an ordinary user without groups */
	int status;
	const char *out, *err;
};

/* The delays of update -f 1 -s 2, and how long its daemons are watched. */
enum { FLUSH_S = 1, SYNC_S = 2, WATCHED_S = 9 };
enum { PARAMETERS = 9 };

/* What codes 0 and 1 of bdflush do on a kind of kernel. */
enum Code0 { RETURNS_AT_ONCE, STAYS_INSIDE };
enum Code1 { ENDS_CALLER, FLUSHES_AND_RETURNS };

/* Where written-back data is counted: each disk's sectors written in
   /proc/partitions; /proc/stat's disk_wblk, the sectors of each write
   request when queued; or its disk line, the requests queued per drive. */
enum Counter { PARTITIONS, DISK_WBLK, DISK_REQUESTS };

/* A kernel of before 2.6, which keeps bdflush's nine parameters: what
   differs between the kinds. */
struct OldKernel {
	const char *name;	/* as /kind holds it */
	enum Code0 code0;
	enum Code1 code1;
	long start[PARAMETERS];	/* what the listing starts at */
	int proc_sys;		/* whether /proc/sys/vm/bdflush shows them */
	/* The disk the daemons write back, and whether that is a file on
	   its own ext2 (where only flush requests write a file's buffers
	   back) rather than the device itself. */
	const char *disk;
	int on_ext2;
	/* How much is dirtied there: 1.2's flush daemon wakes and writes
	   every dirty buffer back once parameter 0's share of them, 25 %,
	   is dirty, and its buffers are few. */
	int dirty_kb;
	enum Counter counter;
	int highest_fd;		/* a descriptor past 255 where there is one */
};

/* The row of the kernel booted, or NULL on today's. */
extern const struct OldKernel *old;
extern const struct OldKernel old_kernels[];
extern const size_t old_kernel_count;

/* report.c */
extern int checks, faults;
extern char subject[64];
long now_ms(void);
void say(const char *format, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *what);
void report(int ok, const char *what, const char *expected,
	    const char *actual);
void check_text(const char *what, const char *expected, const char *actual);
void check_range(const char *what, long low, long high, long actual);
size_t read_file(const char *path, char *buf, size_t size);
int starts(const char *line, const char *prefix);

/* process.c */
extern pid_t last_pid;
/* What /proc/PID/stat tells of a process; its state is 0 once it is
   gone. */
struct ProcStat {
	char state;
	long parent, session, ticks;	/* ticks: its own processor time */
};
int exit_status(int status);
void read_title(pid_t pid, char *title, size_t size);
void read_stat(pid_t pid, struct ProcStat *s);
void sleep_ms(long ms);
void block_child_signals(int block);
pid_t start(const char *build, const char *const *argv, int uid,
	    int traced);
pid_t start_with(const char *const *envp, const char *build,
		 const char *const *argv, int uid);
int end_leftovers(void);
int wait_for(pid_t pid, long ms);
void run_case(const char *build, const struct Case *c);

/* today.c, old.c, old_daemons.c and old_test.c */
void check_today_kernel(void);
void check_old_kernel(void);
void check_old_daemons(void);
void run_rows_of_test(void);
