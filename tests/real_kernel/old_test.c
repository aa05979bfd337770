/* test and [ on the old kernels, over files of every type, owner and age
   that the rows ask about, as root and as an ordinary user. 1.2 gives a
   program no auxiliary vector, and the C library's start-up reads past
   the strings as one where they take an odd number of words: each row
   runs under two environments 4 bytes apart, one for each user, so that
   it meets both. Both set POSIXLY_CORRECT, which keeps [ from answering
   --help: a start-up that lost the environment would answer it. */
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "init.h"

/* What test answers for the files that make_files makes, as root and as
   the ordinary user. Descriptor 9 is the console. */
struct Row {
	const char *argv[6];
	int root, user;
};

static const struct Row rows[] = {
	{{"test", "-d", "/t/dir"}, 0, 0},
	{{"test", "-d", "/t/file"}, 1, 1},
	{{"test", "-f", "/t/file"}, 0, 0},
	{{"[", "-f", "/t/dir", "]"}, 1, 1},
	{{"test", "-f", "/t/link"}, 0, 0},
	{{"test", "-e", "/t/missing"}, 1, 1},
	{{"test", "-b", "/dev/hda"}, 0, 0},
	{{"test", "-c", "/dev/null"}, 0, 0},
	{{"test", "-b", "/dev/null"}, 1, 1},
	{{"test", "-p", "/t/fifo"}, 0, 0},
	{{"test", "-S", "/t/socket"}, 0, 0},
	{{"test", "-L", "/t/link"}, 0, 0},
	{{"[", "-h", "/t/file", "]"}, 1, 1},
	{{"test", "-r", "/t/secret"}, 0, 1},
	{{"test", "-w", "/t/secret"}, 0, 1},
	{{"test", "-w", "/t/nobody"}, 0, 0},
	{{"test", "-r", "/t/group"}, 0, 0},
	{{"test", "-w", "/t/group"}, 0, 1},
	{{"test", "-x", "/t/file"}, 1, 1},
	{{"test", "-x", "/t/exec"}, 0, 0},
	{{"test", "-O", "/t/file"}, 0, 1},
	{{"test", "-O", "/t/nobody"}, 1, 0},
	{{"test", "-G", "/t/file"}, 0, 1},
	{{"[", "-G", "/t/nobody", "]"}, 1, 0},
	{{"test", "/t/new", "-nt", "/t/old"}, 0, 0},
	{{"test", "/t/old", "-nt", "/t/new"}, 1, 1},
	{{"test", "/t/old", "-ot", "/t/new"}, 0, 0},
	{{"test", "/t/same", "-nt", "/t/old"}, 1, 1},
	{{"test", "/t/same", "-ot", "/t/old"}, 1, 1},
	{{"test", "/t/hard", "-ef", "/t/file"}, 0, 0},
	{{"test", "/t/link", "-ef", "/t/file"}, 0, 0},
	{{"test", "/t/new", "-ef", "/t/file"}, 1, 1},
	{{"test", "-t", "9"}, 0, 0},
	{{"test", "-t", "0"}, 1, 1},
	{{"test", "-s", "/t/file"}, 0, 0},
	{{"test", "-s", "/t/empty"}, 1, 1},
	{{"test", "abc", "=", "abc"}, 0, 0},
	{{"[", "-5", "-lt", "+3", "]"}, 0, 0},
	{{"[", "--help"}, 1, 1},
};

static void
make_file(const char *path, const char *text, int mode, int uid, int gid)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, mode);

	/* 2.0's chown is the 16-bit one, which newer kernels call lchown. */
	if (fd < 0 || write(fd, text, strlen(text)) < 0 || close(fd) != 0 ||
	    chmod(path, mode) != 0 ||
	    (syscall(SYS_chown, path, uid, gid) != 0 &&
	     syscall(SYS_lchown, path, uid, gid) != 0))
		fail(path);
}

/* musl's utime asks for calls of 2.6. */
static void
set_mtime(const char *path, long seconds)
{
	long t[2] = {seconds, seconds};

#ifdef SYS_utime
	if (syscall(SYS_utime, path, t) == 0)
		return;
#endif
	(void)t;
	fail(path);
}

/* 1.2 has no sockets to bind, but makes a node of their type. */
static void
make_files(void)
{
	if (mkdir("/t", 0755) != 0 || mkdir("/t/dir", 0755) != 0 ||
	    mknod("/t/fifo", S_IFIFO | 0644, 0) != 0 ||
	    mknod("/t/socket", S_IFSOCK | 0644, 0) != 0 ||
	    symlink("file", "/t/link") != 0)
		fail("/t");
	make_file("/t/file", "x", 0644, 0, 0);
	make_file("/t/empty", "", 0644, 0, 0);
	make_file("/t/exec", "x", 0755, 0, 0);
	make_file("/t/secret", "x", 0600, 0, 0);
	make_file("/t/nobody", "x", 0600, 65534, 65534);
	make_file("/t/group", "x", 0640, 0, 65534);
	make_file("/t/old", "x", 0644, 0, 0);
	make_file("/t/same", "x", 0644, 0, 0);
	make_file("/t/new", "x", 0644, 0, 0);
	set_mtime("/t/old", 1000000000);
	set_mtime("/t/same", 1000000000);
	if (link("/t/file", "/t/hard") != 0)
		fail("/t/hard");
}

void
run_rows_of_test(void)
{
	static const char *const environments[][2] = {
		{"POSIXLY_CORRECT=1", NULL}, {"POSIXLY_CORRECT=12345", NULL}};
	char what[128], e[16], a[16];
	int status, expected, n;

	make_files();
	dup2(0, 9);
	for (int uid = 0; uid <= 65534; uid += 65534) {
		snprintf(subject, sizeof subject, "musl test as %s",
			 uid ? "uid 65534" : "root");
		for (size_t i = 0; i < sizeof rows / sizeof *rows; i++) {
			status = wait_for(
				start_with(environments[(i + !!uid) % 2],
					   "musl", rows[i].argv, uid),
				5000);
			expected = uid ? rows[i].user : rows[i].root;
			n = 0;
			for (int j = 0; rows[i].argv[j]; j++)
				n += snprintf(what + n, sizeof what - n, "%s%s",
					      j ? " " : "", rows[i].argv[j]);
			snprintf(e, sizeof e, "%d", expected);
			snprintf(a, sizeof a, "%d", status);
			report(status == expected, what, e, a);
		}
	}
	close(9);
	check_range("processes left", 0, 0, end_leftovers());
}
