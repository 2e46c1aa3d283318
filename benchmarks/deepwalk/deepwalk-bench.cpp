// Deep-folder walk benchmark: the engine's walk of one wide folder 1 level
// down and the same folder 20 levels down, beside du and rm.
//
// Run from a build directory:
//     cmake --build . --target deepwalk-benchmark
// or  bin/deepwalk-bench [--folders N] [--depth D] [--runs R]
//
// In a temporary folder (below TMPDIR) it makes two trees whose one wide
// folder holds N (8000) empty folders: "flat", where that folder lies 1
// level down, and "deep", where it lies D (20) levels down. On each it times
// the game's scan (update_utils::explore_project_directory, as the engine
// looks at an installed game) beside `du -s` of the same tree, and the
// removal of the tree (ConfinedFilesystem::remove, recursive, as the
// engine's file actions take a folder away) beside `rm -rf`; the tree is
// made again before each removal. Each step runs R (3) times, the trees in
// turns; the best time counts. It prints the seconds of each step and, per
// step, the deep tree's time over the flat one's (the walk's cost of depth:
// near 1 where it is linear in what it visits) and ours over the reference
// tool's.
//
// The walk is libvornik's: the same binary run with LD_LIBRARY_PATH set to
// another build's lib folder times that build's walk.

#include "local/UpdateUtils.h"

#include <vornik/ConfinedDirectory.h>
#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSharedPointer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Options
{
    int folders = 8000;
    int depth = 20;
    int runs = 3;
};

enum Step { Scan, Du, Remove, Rm, Steps };
const char* const StepNames[Steps] = {"scan", "du -s", "remove", "rm -rf"};

// Makes `tree`: depth - 1 folders "d" one in the other, in the last the
// folder "w" holding `folders` empty folders.
bool makeTree(const QByteArray& tree, int depth, int folders)
{
    QByteArray path = tree;
    if (::mkdir(path.constData(), 0755) != 0)
        return false;
    for (int level = 1; level < depth; ++level) {
        path += "/d";
        if (::mkdir(path.constData(), 0755) != 0)
            return false;
    }
    path += "/w";
    if (::mkdir(path.constData(), 0755) != 0)
        return false;
    char name[32];
    for (int folder = 0; folder < folders; ++folder) {
        std::snprintf(name, sizeof name, "/c%06d", folder);
        if (::mkdir((path + static_cast<const char*>(name)).constData(), 0755) != 0)
            return false;
    }
    return true;
}

// Runs a command, its output dropped; true when it exited with 0.
bool runCommand(const QList<QByteArray>& arguments)
{
    std::vector<char*> argv;
    for (const QByteArray& argument : arguments)
        argv.push_back(const_cast<char*>(argument.constData()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int error = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return error == 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds `step` took; negative when it failed.
double timed(const std::function<bool()>& step)
{
    QElapsedTimer timer;
    timer.start();
    const bool done = step();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return done ? seconds : -1;
}

bool isGone(const QByteArray& path)
{
    struct stat status;
    return ::lstat(path.constData(), &status) != 0 && errno == ENOENT;
}

// One run of every step on the tree `name` below `root`; the seconds of each.
bool runOnce(const QString& root, const char* name, int depth, const Options& options, double* seconds)
{
    const QString tree = root + QLatin1Char('/') + QLatin1String(name);
    const QByteArray treeBytes = QFile::encodeName(tree);
    const int entries = options.folders + depth;
    if (!makeTree(treeBytes, depth, options.folders))
        return false;
    seconds[Scan] = timed([&] {
        const bvo::ConfinedDirectory folder(tree);
        return bvo::osmero::update_utils::explore_project_directory(folder, QStringList{".osmero/*"}).size()
               == entries;
    });
    seconds[Du] = timed([&] { return runCommand({"du", "-s", treeBytes}); });
    const bvo::ConfinedFilesystem filesystem(
        {QSharedPointer<const bvo::ConfinedDirectory>(new bvo::ConfinedDirectory(root))});
    seconds[Remove] = timed([&] { return filesystem.remove(tree, bvo::Filesystem::Recursive) && isGone(treeBytes); });
    if (isGone(treeBytes) && !makeTree(treeBytes, depth, options.folders))
        return false;
    seconds[Rm] = timed([&] { return runCommand({"rm", "-rf", treeBytes}) && isGone(treeBytes); });
    return true;
}

bool parse(const QStringList& arguments, Options* options)
{
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        bool number = false;
        const int value = arguments.at(i + 1).toInt(&number);
        if (!number || value < 1)
            return false;
        if (arguments.at(i) == QLatin1String("--folders"))
            options->folders = value;
        else if (arguments.at(i) == QLatin1String("--depth"))
            options->depth = value;
        else if (arguments.at(i) == QLatin1String("--runs"))
            options->runs = value;
        else
            return false;
    }
    return arguments.size() % 2 == 1;
}

void printRow(const char* label, const double* values, const char* format)
{
    std::printf("%-14s", label);
    for (int step = 0; step < Steps; ++step)
        std::printf(format, values[step]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    Options options;
    if (!parse(application.arguments(), &options)) {
        std::fprintf(stderr, "usage: deepwalk-bench [--folders N] [--depth D] [--runs R]\n");
        return 2;
    }
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/osmero-deepwalk-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const char* const names[2] = {"flat", "deep"};
    const int depths[2] = {1, options.depth};
    double best[2][Steps];
    std::fill(&best[0][0], &best[0][0] + 2 * Steps, 1e9);
    for (int run = 0; run < options.runs; ++run) {
        for (int tree = 0; tree < 2; ++tree) {
            double seconds[Steps];
            if (!runOnce(work.path(), names[tree], depths[tree], options, seconds)
                || *std::min_element(seconds, seconds + Steps) < 0) {
                std::fprintf(stderr, "the %s tree: a step failed: %s\n", names[tree],
                             qPrintable(bvo::Filesystem::lastError()));
                return 1;
            }
            for (int step = 0; step < Steps; ++step)
                best[tree][step] = std::min(best[tree][step], seconds[step]);
        }
    }

    std::printf("%d empty folders in one folder; seconds, best of %d\n", options.folders, options.runs);
    std::printf("%-14s", "");
    for (const char* step : StepNames)
        std::printf("%10s", step);
    std::printf("\n");
    char label[32];
    for (int tree = 0; tree < 2; ++tree) {
        std::snprintf(label, sizeof label, "depth %d", depths[tree]);
        printRow(label, best[tree], "%10.3f");
    }
    double ratios[Steps];
    for (int step = 0; step < Steps; ++step)
        ratios[step] = best[1][step] / best[0][step];
    std::snprintf(label, sizeof label, "%d / 1", options.depth);
    printRow(label, ratios, "%10.2f");
    for (int tree = 0; tree < 2; ++tree) {
        std::printf("ours / ref, depth %-3d  scan / du %.2f   remove / rm %.2f\n", depths[tree],
                    best[tree][Scan] / best[tree][Du], best[tree][Remove] / best[tree][Rm]);
    }
    return 0;
}
