// ziptool on an archive of many small entries, made at run time: 100,000
// deflated entries of about 30 bytes in 100 folders, as a school's archive
// of pupils' files might be. Measured as whole processes against unzip and
// 7zz on the same archive, in turns so that each meets the same load:
//   t   ziptool t, unzip -tqq, 7zz t
//   x   into an empty folder each time: ziptool x, unzip -qq -d, 7zz x -o
// and, for x, what writing each file under a temporary name and renaming it
// costs on its own: the same files written in place, then written beside
// their names and renamed, by this process. Figures are wall time and
// processor time (user and system), median of several runs; the ratios
// compare ziptool with the peers of the same run.
//
//   bench_many_entries [--runs N] [--entries N] [--ziptool PATH]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int Folders = 100;

void Put16(std::string& out, unsigned value) {
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Put64(std::string& out, std::uint64_t value) {
    Put32(out, std::uint32_t(value));
    Put32(out, std::uint32_t(value >> 32));
}

std::string RawDeflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string EntryName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%02d/f%06d.txt", i % Folders, i);
    return name;
}

std::string EntryText(int i) {
    return "pupil " + std::to_string(i) + ": a small text file\n";
}

// Writes the archive with a ZIP64 end record, since the count passes what
// the classic one holds, as Python's writer does.
void WriteArchive(const std::string& path, int entries) {
    std::string local, central;
    for (int i = 0; i < entries; ++i) {
        const std::string name = EntryName(i);
        const std::string text = EntryText(i);
        const std::string packed = RawDeflate(text);
        const std::uint32_t crc =
            std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size())));
        const std::uint32_t offset = std::uint32_t(local.size());
        Put32(local, 0x04034B50);
        Put16(local, 20);
        Put16(local, 0);
        Put16(local, 8);
        Put16(local, 0x6000);
        Put16(local, 0x5A21);
        Put32(local, crc);
        Put32(local, std::uint32_t(packed.size()));
        Put32(local, std::uint32_t(text.size()));
        Put16(local, unsigned(name.size()));
        Put16(local, 0);
        local += name;
        local += packed;
        Put32(central, 0x02014B50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, 8);
        Put16(central, 0x6000);
        Put16(central, 0x5A21);
        Put32(central, crc);
        Put32(central, std::uint32_t(packed.size()));
        Put32(central, std::uint32_t(text.size()));
        Put16(central, unsigned(name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0x20);
        Put32(central, offset);
        central += name;
    }
    std::string end;
    const std::uint64_t zip64End = local.size() + central.size();
    Put32(end, 0x06064B50);
    Put64(end, 44);
    Put16(end, 45);
    Put16(end, 45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, std::uint64_t(entries));
    Put64(end, std::uint64_t(entries));
    Put64(end, central.size());
    Put64(end, local.size());
    Put32(end, 0x07064B50);
    Put32(end, 0);
    Put64(end, zip64End);
    Put32(end, 1);
    Put32(end, 0x06054B50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, 0xFFFF);
    Put16(end, 0xFFFF);
    Put32(end, std::uint32_t(central.size()));
    Put32(end, std::uint32_t(local.size()));
    Put16(end, 0);
    std::ofstream(path, std::ios::binary) << local << central << end;
}

double ChildrenProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double OwnProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Timing {
    double Wall = -1;
    double Processor = -1;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One run of the command, its output thrown away and no input, as a script
// runs it (nobody could answer a password prompt); negative times when it
// failed. `fresh` is emptied first (not timed) and afterwards.
Timing TimeCommand(const std::string& command, const fs::path& fresh) {
    std::error_code ignored;
    if (!fresh.empty()) {
        fs::remove_all(fresh, ignored);
        fs::create_directories(fresh);
    }
    const double wall = Now();
    const double processor = ChildrenProcessorSeconds();
    const int status = std::system((command + " </dev/null >/dev/null 2>&1").c_str());
    Timing timing{Now() - wall, ChildrenProcessorSeconds() - processor};
    if (!fresh.empty()) fs::remove_all(fresh, ignored);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return Timing{};
    return timing;
}

struct Row {
    const char* Label;
    std::vector<std::string> Commands; // ziptool first
};

void PrintTime(const Timing& t) {
    if (t.Wall < 0)
        std::printf(" %17s", "failed");
    else
        std::printf(" %7.2f s (%5.2f)", t.Wall, t.Processor);
}

// Writes every entry's text into `folder`, in place or under a temporary
// name that is then renamed over the file's own; answers the time it took.
Timing WriteFiles(const fs::path& folder, int entries, bool besideAndRename) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    for (int f = 0; f < Folders; ++f) {
        char name[8];
        std::snprintf(name, sizeof name, "d%02d", f);
        fs::create_directories(folder / name);
    }
    const double wall = Now();
    const double processor = OwnProcessorSeconds();
    for (int i = 0; i < entries; ++i) {
        const std::string target = (folder / EntryName(i)).string();
        const std::string written = besideAndRename ? target + ".tmp" : target;
        const std::string text = EntryText(i);
        FILE* file = std::fopen(written.c_str(), "wb");
        if (!file) return Timing{};
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        if (besideAndRename && std::rename(written.c_str(), target.c_str()) != 0) return Timing{};
    }
    Timing timing{Now() - wall, OwnProcessorSeconds() - processor};
    fs::remove_all(folder, ignored);
    return timing;
}

std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool Have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int entries = 100000;
    std::string ziptool = DirectoryOf(DirectoryOf(argv[0])) + "/tools/ziptool";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--entries" && i + 1 < argc)
            entries = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--ziptool" && i + 1 < argc)
            ziptool = argv[++i];
    }
    char scratchTemplate[] = "/tmp/bench-entries-XXXXXX";
    if (mkdtemp(scratchTemplate) == nullptr) {
        std::printf("cannot make a temporary folder\n");
        return 1;
    }
    const fs::path scratch = scratchTemplate;
    const std::string archive = (scratch / "pupils.zip").string();
    const fs::path out = scratch / "out";
    WriteArchive(archive, entries);
    std::printf("%d deflated entries of about 30 bytes in %d folders, %.1f MB; wall time "
                "(processor time, user + system), median of %d runs\n",
                entries, Folders, double(fs::file_size(archive)) / 1e6, runs);

    const bool unzip = Have("unzip");
    const bool sevenZip = Have("7zz");
    const std::string quoted = "'" + archive + "'";
    const std::string into = "'" + out.string() + "'";
    const Row rows[] = {
        {"t", {"'" + ziptool + "' t " + quoted, unzip ? "unzip -tqq " + quoted : "",
               sevenZip ? "7zz t " + quoted : ""}},
        {"x", {"'" + ziptool + "' x " + quoted + " " + into,
               unzip ? "unzip -qq " + quoted + " -d " + into : "",
               sevenZip ? "7zz x -y -o" + into + " " + quoted : ""}},
    };
    std::printf("%-4s %17s %17s %17s | %8s %8s\n", "", "ziptool", "unzip", "7zz", "unzip/zt",
                "7zz/zt");
    int failures = 0;
    for (const Row& row : rows) {
        const bool extracts = row.Label[0] == 'x';
        std::vector<std::vector<double>> walls(3), processors(3);
        std::vector<bool> fine(3, true);
        for (int r = 0; r < runs; ++r) {
            for (int c = 0; c < 3; ++c) {
                if (row.Commands[c].empty() || !fine[c]) continue;
                const Timing t = TimeCommand(row.Commands[c], extracts ? out : fs::path());
                fine[c] = t.Wall >= 0;
                walls[c].push_back(t.Wall);
                processors[c].push_back(t.Processor);
            }
        }
        Timing median[3];
        for (int c = 0; c < 3; ++c) {
            if (row.Commands[c].empty() || !fine[c]) continue;
            median[c] = Timing{Median(walls[c]), Median(processors[c])};
        }
        if (!fine[0]) ++failures;
        std::printf("%-4s", row.Label);
        for (const Timing& t : median)
            PrintTime(t);
        std::printf(" |");
        for (int c = 1; c < 3; ++c) {
            if (median[0].Wall > 0 && median[c].Wall > 0)
                std::printf(" %8.2f", median[c].Wall / median[0].Wall);
            else
                std::printf(" %8s", "-");
        }
        std::printf("\n");
    }

    std::vector<double> inPlace, renamed;
    for (int r = 0; r < runs; ++r) {
        inPlace.push_back(WriteFiles(out, entries, false).Wall);
        renamed.push_back(WriteFiles(out, entries, true).Wall);
    }
    std::printf("writing the %d files: in place %.2f s, beside and renamed %.2f s "
                "(the temporary name and rename: %+.2f s)\n",
                entries, Median(inPlace), Median(renamed), Median(renamed) - Median(inPlace));

    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return failures == 0 ? 0 : 1;
}
