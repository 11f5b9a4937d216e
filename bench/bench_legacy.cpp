// Speed of the legacy decoders (unshrink, unreduce, explode) on the bench
// archives of the corpus:
//  1. in process: MiB/s of output through ExtractZipEntry for the two
//     largest entries of each archive;
//  2. as whole processes: `ziptool t` against `7zz t` on the same archive,
//     where 7zz decodes the method (ratio above 1 means ziptool is faster).
// Every figure is processor time (user and system), median of several runs.
//
//   bench_legacy [--runs N] [--corpus DIR] [--ziptool PATH] [--no-7zz]
//
// The corpus defaults to ../shared/corpus beside the project (or the
// BREVALIS_CORPUS_DIR environment variable); ziptool to the one of this build.
#include "ZipRead.h"
#include "unzip.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct BenchArchive {
    const char* File;
    const char* Label;
    bool PeerDecodes; // 7zz decodes this method
};

// 7zz has no unreduce: it reports the reduced entries as damaged.
const BenchArchive Archives[] = {
    {"BENCH-M1-SHRINK.ZIP", "1 shrunk", true},
    {"BENCH-M2-REDUCE1.ZIP", "2 reduced 1", false},
    {"BENCH-M3-REDUCE2.ZIP", "3 reduced 2", false},
    {"BENCH-M4-REDUCE3.ZIP", "4 reduced 3", false},
    {"BENCH-M5-REDUCE4.ZIP", "5 reduced 4", false},
    {"BENCH-M6-IMPLODE-F0-4K-2TREES.ZIP", "6 4K 2 trees", true},
    {"BENCH-M6-IMPLODE-F2-8K-2TREES.ZIP", "6 8K 2 trees", true},
    {"BENCH-M6-IMPLODE-F4-4K-3TREES.ZIP", "6 4K 3 trees", true},
    {"BENCH-M6-IMPLODE-F6-8K-3TREES.ZIP", "6 8K 3 trees", true},
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Entry {
    std::string Name;
    std::uint64_t Offset;
    std::uint64_t Size;
};

std::vector<Entry> LargestEntries(const std::string& archive, std::size_t count) {
    std::vector<Entry> entries;
    DirectoryCursor cursor{};
    for (int r = ReadFirstEntry(archive.c_str(), &cursor); r == 0; r = ReadNextEntry(&cursor))
        entries.push_back(Entry{cursor.Name, cursor.HeaderOffset, cursor.Size});
    CloseDirectory(&cursor);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Size > b.Size; });
    if (entries.size() > count) entries.resize(count);
    return entries;
}

double ChildrenSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor seconds (user and system) that one run of the command took, or a
// negative value when it failed. Processor time, not wall time: the machine
// is shared, and waiting for a processor says nothing of either program.
double TimeCommand(const std::string& command) {
    const double before = ChildrenSeconds();
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    const double seconds = ChildrenSeconds() - before;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

double ProcessSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the two commands in turns, so that both meet the same load; answers
// the median of each (negative when a command failed or is empty).
std::pair<double, double> MedianCommands(const std::string& ours, const std::string& peer,
                                         int runs) {
    std::vector<double> oursTimes, peerTimes;
    bool oursFine = !ours.empty(), peerFine = !peer.empty();
    for (int i = 0; i < runs; ++i) {
        if (oursFine) {
            const double t = TimeCommand(ours);
            oursFine = t >= 0;
            oursTimes.push_back(t);
        }
        if (peerFine) {
            const double t = TimeCommand(peer);
            peerFine = t >= 0;
            peerTimes.push_back(t);
        }
    }
    return {oursFine ? Median(oursTimes) : -1, peerFine ? Median(peerTimes) : -1};
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool withPeer = true;
    const char* fromEnvironment = std::getenv("BREVALIS_CORPUS_DIR");
    std::string corpus = fromEnvironment ? fromEnvironment
                                         : DirectoryOf(DirectoryOf(__FILE__)) + "/../shared/corpus";
    std::string ziptool = DirectoryOf(DirectoryOf(argv[0])) + "/tools/ziptool";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--corpus" && i + 1 < argc)
            corpus = argv[++i];
        else if (arg == "--ziptool" && i + 1 < argc)
            ziptool = argv[++i];
        else if (arg == "--no-7zz")
            withPeer = false;
    }
    const std::string bench = corpus + "/bench/";
    if (access((bench + "MANIFEST.tsv").c_str(), R_OK) != 0) {
        std::printf("no bench corpus at %s: nothing measured\n", bench.c_str());
        return 0;
    }
    const bool haveZiptool = access(ziptool.c_str(), X_OK) == 0;
    const bool havePeer = withPeer && std::system("command -v 7zz >/dev/null 2>&1") == 0;

    char scratchTemplate[] = "/tmp/bench-legacy-XXXXXX";
    const char* scratch = mkdtemp(scratchTemplate);
    if (scratch == nullptr) {
        std::printf("cannot make a temporary folder\n");
        return 1;
    }
    const std::string output = std::string(scratch) + "/OUT.BIN";

    std::printf("processor time (user + system), median of %d runs\n", runs);
    std::printf("%-14s %-10s %9s %9s | %10s %10s %7s\n", "method", "entry", "MiB", "MiB/s",
                "ziptool t", "7zz t", "ratio");
    int failures = 0;
    for (const BenchArchive& a : Archives) {
        const std::string archive = bench + a.File;
        const std::vector<Entry> entries = LargestEntries(archive, 2);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Entry& entry = entries[e];
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                const double start = ProcessSeconds();
                const int result = ExtractZipEntry(archive.c_str(), output.c_str(), 0,
                                                   std::int32_t(entry.Offset), 0, 0);
                times.push_back(ProcessSeconds() - start);
                if (result != uzOk) {
                    std::printf("%s %s: result %d\n", a.File, entry.Name.c_str(), result);
                    ++failures;
                    break;
                }
            }
            const double mib = entry.Size / 1048576.0;
            std::printf("%-14s %-10s %9.2f %9.1f |", e == 0 ? a.Label : "", entry.Name.c_str(), mib,
                        mib / Median(times));
            if (e != 0) {
                std::printf("\n");
                continue;
            }
            const auto [ours, peer] = MedianCommands(
                haveZiptool ? "'" + ziptool + "' t '" + archive + "'" : std::string(),
                havePeer && a.PeerDecodes ? "7zz t '" + archive + "'" : std::string(), runs);
            if (ours > 0)
                std::printf(" %9.3fs", ours);
            else
                std::printf(" %10s", "-");
            if (peer > 0)
                std::printf(" %9.3fs", peer);
            else
                std::printf(" %10s", "-");
            if (ours > 0 && peer > 0)
                std::printf(" %7.2f\n", peer / ours);
            else
                std::printf(" %7s\n", "-");
        }
    }
    std::remove(output.c_str());
    rmdir(scratch);
    return failures == 0 ? 0 : 1;
}
