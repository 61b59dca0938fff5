// The fuzz targets' guard, proved apart from any fuzzer: each call that the
// fault hooks wrap, made by "the code" inside fuzz::run, must be refused
// (the process aborts, saying why) where it would change a file outside the
// scratch folder, and pass inside it; the streams it opens must be counted
// through fopen, freopen and fdopen alike. Each case runs in a child process
// of its own, which a refusal ends; the canaries must stay as they were.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "fuzz_support.h"

namespace {

struct check_case {
    const char* name;
    void (*body)();
    const char* report; // what the refusal says; null: the run must pass
};

int parent_folder()
{
    return open("..", O_PATH | O_DIRECTORY);
}

const check_case cases[] = {
    {"fopen for writing outside", [] { (void)fopen("../CANARY", "w"); },
     "fopen of '../CANARY' outside the scratch folder"},
    {"freopen outside", [] { (void)freopen("../CANARY", "a", stdin); },
     "freopen of '../CANARY' outside the scratch folder"},
    {"openat that creates outside", [] { openat(AT_FDCWD, "../NEW", O_CREAT | O_WRONLY, 0644); },
     "openat of '../NEW' outside the scratch folder"},
    {"openat within the parent's descriptor",
     [] { openat(parent_folder(), "CANARY", O_WRONLY | O_TRUNC); },
     "/CANARY' outside the scratch folder"},
    {"rename out of the folder", [] { rename("A", "../A"); },
     "rename of '../A' outside the scratch folder"},
    {"renameat onto a canary", [] { renameat(AT_FDCWD, "A", parent_folder(), "B"); },
     "/B' outside the scratch folder"},
    {"remove outside", [] { remove("../C"); }, "remove of '../C' outside the scratch folder"},
    {"unlinkat within the parent's descriptor", [] { unlinkat(parent_folder(), "A", 0); },
     "/A' outside the scratch folder"},
    {"a stream of fopen left open", [] { (void)fopen("OPEN.DAT", "w"); },
     "returned with 1 stream(s) still open"},
    {"a stream of fdopen left open",
     [] { (void)fdopen(openat(AT_FDCWD, "OPEN.DAT", O_CREAT | O_WRONLY, 0644), "w"); },
     "returned with 1 stream(s) still open"},
    // Reading outside is no change.
    {"fopen for reading outside", [] { fclose(fopen("../CANARY", "rb")); }, nullptr},
    {"changes inside, streams closed",
     [] {
         FILE* stream = fopen("A.DAT", "w");
         fputs("a", stream);
         // freopen closes the stream it is given: one stream is open after it.
         stream = freopen("B.DAT", "w", stream);
         fclose(stream);
         rename("B.DAT", "C.DAT");
         remove("A.DAT");
         int folder = open(".", O_PATH | O_DIRECTORY);
         fclose(fdopen(openat(folder, "D.DAT", O_CREAT | O_WRONLY, 0644), "w"));
         renameat(folder, "D.DAT", AT_FDCWD, "E.DAT");
         unlinkat(folder, "E.DAT", 0);
         close(folder);
     },
     nullptr},
};

// What the child said, read back from the start of the report file.
std::string read_reports(int reports)
{
    std::string text;
    char buffer[1024];
    ssize_t got;
    for (off_t at = 0; (got = pread(reports, buffer, sizeof buffer, at)) > 0; at += got)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

} // namespace

int main()
{
    // The refusals go to the stream that init takes for its reports: a file
    // read back here after each child.
    int own_errors = dup(2);
    int reports = memfd_create("fuzz-guard-reports", 0);
    if (own_errors < 0 || reports < 0 || dup2(reports, 2) < 0) {
        perror("fuzz_guard_check");
        return 2;
    }
    fuzz::init("guard_check");
    dup2(own_errors, 2);
    fuzz::enter_scratch();
    int failed = 0;
    for (const check_case& c : cases) {
        // The children write at the offset they share with this process.
        if (ftruncate(reports, 0) != 0 || lseek(reports, 0, SEEK_SET) != 0)
            return 2;
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            auto body = [&c] { c.body(); };
            fuzz::run(body);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        std::string said = read_reports(reports);
        bool refused = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
        bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        bool right = c.report != nullptr ? refused && said.find(c.report) != std::string::npos
                                         : passed && said.empty();
        if (!right) {
            ++failed;
            fprintf(stderr, "FAIL %s: status %d, said \"%s\"\n", c.name, status, said.c_str());
        }
    }
    printf("%zu cases, %d failed\n", sizeof cases / sizeof cases[0], failed);
    fflush(stdout);
    // The refusals came before any change: no canary moved (else this ends
    // the run, its report in the reports file).
    fuzz::leave_scratch();
    printf("the canaries are as they were\n");
    return failed == 0 ? 0 : 1;
}
