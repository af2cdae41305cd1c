// pelmor: a digest of the recent entries of the feeds on a list.

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pelmor/feed_list.hpp"
#include "pelmor/feed_task.hpp"
#include "pelmor/flags.hpp"
#include "pelmor/log.hpp"
#include "pelmor/output.hpp"

namespace {

struct TaskStart {
    int64_t day;
    std::string url;
    pelmor::ResultsQueue* ch;
};

// After its delivery a task has nothing left to do but end, and the process ends as soon
// as the last Result is printed. Tearing a thread down releases its stack with a flush on
// every core, which for thousands of feeds costs more than reading them, so a finished
// task's thread waits instead, until the system runs short of threads.
std::mutex parked;
std::condition_variable threadsWanted;
bool threadsScarce = false;

void* runTask(void* arg) {
    TaskStart* start = static_cast<TaskStart*>(arg);
    pelmor::linksFromFeed(start->day, std::move(start->url), *start->ch);
    delete start;
    std::unique_lock lock(parked);
    threadsWanted.wait(lock, [] { return threadsScarce; });
    return nullptr;
}

// One thread per feed, so no read waits for another; a thread mostly waits on the
// transport, so a small stack serves. When the system has no thread to give, finished
// tasks' threads are let go and the start is tried again, rather than lose a feed.
void startTask(int64_t day, const std::string& url, pelmor::ResultsQueue& ch) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto* start = new TaskStart{day, url, &ch};
    pthread_t thread;
    while (pthread_create(&thread, &attr, runTask, start) != 0) {
        {
            const std::lock_guard lock(parked);
            threadsScarce = true;
        }
        threadsWanted.notify_all();
        usleep(10000);
    }
    pthread_attr_destroy(&attr);
}

} // namespace

int main(int argc, char** argv) {
    pelmor::prepareOutput();

    const std::string_view program = argc > 0 ? argv[0] : "";
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    int64_t dayFlag = 28;
    const pelmor::CommandLine line = pelmor::parseCommandLine(args, dayFlag);
    if (line.outcome == pelmor::CommandLine::Outcome::help) {
        pelmor::writeAll(2, pelmor::helpText(program));
        return 0;
    }
    if (line.outcome == pelmor::CommandLine::Outcome::bad) {
        pelmor::writeAll(2, line.message + "\n" + pelmor::helpText(program));
        return 2;
    }

    auto [feeds, error] = pelmor::getFeeds();
    if (error) pelmor::logFatal(error.text());

    pelmor::ResultsQueue ch(feeds.size());
    for (const auto& f : feeds) startTask(dayFlag, f.Url, ch);
    for (size_t i = 0; i < feeds.size(); ++i) {
        const pelmor::Result result = ch.receive();
        for (const auto& it : result) it.show();
    }
    // Every task has delivered; what they still do is only ending, and the transport
    // holds nothing worth waiting for.
    std::_Exit(0);
}
