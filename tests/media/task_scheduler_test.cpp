/*
 * Checks how work handed to a thread pool runs, fails, waits and is refused, using real worker
 * threads. TaskScheduler supplies the workers; TaskQueue2 posts its tasks through one, and
 * IRemoveTaskScheduler runs a step over a target object it is given. Tasks report back through
 * atomics, and the tests either poll these with eventually() or call wait_idle() before reading
 * the totals. Where a task must hold a worker, it spins on a flag that the test has to clear
 * before it waits.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "media/i_task_scheduler.h"
#include "media/task_queue2.h"

namespace ostrel::media {
namespace {

using test::eventually;

using namespace std::chrono_literals;

TEST(TaskScheduler, TimedTaskNeverOverlapsItselfAndThrowingTasksDoNotStopThePool) {
  TaskScheduler scheduler(2);
  std::atomic<int> running{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> runs{0};
  scheduler.add_timed_task(
      [&] {
        // The old value of `running` is nonzero only if another run is still between this line and
        // the decrement. The sleep widens that window.
        if (running++ != 0) {
          ++overlaps;
        }
        std::this_thread::sleep_for(8ms);
        --running;
        // Throwing comes after the decrement, so a failed run does not look like an overlap. The
        // run is counted first, so runs 2, 4 and 6 count although they throw.
        if (++runs % 2 == 0) {
          throw std::runtime_error("step failed");
        }
      },
      5'000'000);
  std::atomic<int> posted{0};
  for (int i = 0; i < 10; ++i) {
    scheduler.post([] { throw std::runtime_error("boom"); });
    scheduler.post([&] { ++posted; });
  }
  EXPECT_TRUE(eventually([&] { return runs >= 6 && posted == 10; }));
  EXPECT_EQ(overlaps, 0);
}

TEST(TaskQueue2, ThrowingTaskLeavesTheQueueWorkingAndTheLimitDropsExtraTasks) {
  TaskScheduler scheduler(1);
  TaskQueue2 queue(&scheduler, 5);
  std::atomic<int> done{0};
  queue.post([] { throw std::runtime_error("fetch failed"); });
  queue.post([&] { ++done; });
  queue.wait_idle();
  EXPECT_EQ(done, 1);
  EXPECT_EQ(queue.pending(), 0);

  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  queue.post([&] {
    started = true;
    while (!release) {
      std::this_thread::sleep_for(1ms);
    }
  });
  // Once the blocker has started it holds the only worker and no longer takes up a place in the
  // queue. Of the six posts that follow, the limit of 5 accepts five, and `done` ends at 1 + 5 =
  // 6.
  EXPECT_TRUE(eventually([&] { return started.load(); }));
  int accepted = 0;
  for (int i = 0; i < 6; ++i) {
    accepted += queue.post([&] { ++done; }) ? 1 : 0;
  }
  EXPECT_EQ(accepted, 5);
  release = true;
  queue.wait_idle();
  EXPECT_EQ(done, 6);
}

TEST(TaskQueue2, WaitOnTheOnlyWorkerRunsTheWaitingTasks) {
  TaskScheduler scheduler(1);
  TaskQueue2 queue(&scheduler, 0);
  std::atomic<int> order{0};
  std::atomic<bool> finished{false};
  scheduler.post([&] {
    for (int i = 0; i < 3; ++i) {
      queue.post([&, i] {
        // Counts only when the tasks run in posting order: if task 1 ran first it would find 0,
        // add nothing, and the total would stay below 3.
        if (order == i) {
          ++order;
        }
      });
    }
    queue.wait_idle(); // would deadlock if it blocked this, the pool's only thread
    finished = true;
  });
  EXPECT_TRUE(eventually([&] { return finished.load(); }));
  EXPECT_EQ(order, 3);
}

// Target of the scheduled steps. The fields are atomic because the test thread sets the flags
// while pool threads read them: `block` holds a step inside CountProcess, `idle` makes CountSkip
// decline it.
struct Counter {
  std::atomic<int> processed{0};
  std::atomic<bool> idle{false};
  std::atomic<bool> block{false};
};
struct CountProcess {
  void operator()(const std::shared_ptr<Counter>& c) const {
    while (c->block) {
      std::this_thread::sleep_for(1ms);
    }
    ++c->processed;
  }
};
struct CountSkip {
  bool operator()(const std::shared_ptr<Counter>& c) const { return c->idle; }
};
using CounterScheduler = IRemoveTaskScheduler<Counter, CountProcess, CountSkip>;

TEST(IRemoveTaskScheduler, PostsAtMostTwoWaitingStepsSkipsIdleAndExpires) {
  TaskScheduler pool(2);
  auto counter = std::make_shared<Counter>();
  CounterScheduler scheduler(&pool);
  scheduler.set_target(counter);

  counter->idle = true;
  scheduler.schedule_tasks();
  EXPECT_EQ(scheduler.pending(), 0);
  EXPECT_FALSE(scheduler.is_expired());

  counter->idle = false;
  counter->block = true;
  for (int i = 0; i < 6; ++i) {
    scheduler.schedule_tasks();
    std::this_thread::sleep_for(2ms);
  }
  // Six calls were made while no step could finish. The bound of 3 leaves room for two waiting
  // steps and one that is running.
  EXPECT_LE(scheduler.pending(), 3);
  // Has to come before wait_idle(), which could not return while a step spins on `block`.
  counter->block = false;
  scheduler.wait_idle();
  EXPECT_LE(counter->processed, 3);
  EXPECT_GE(counter->processed, 1);

  // Drops the test's own reference; the expiry below shows that the scheduler does not keep its
  // target alive.
  counter.reset();
  scheduler.schedule_tasks();
  EXPECT_TRUE(scheduler.is_expired());
}

TEST(IRemoveTaskScheduler, ClosedQueueRefusesWork) {
  TaskScheduler pool(1);
  CounterScheduler scheduler(&pool);
  TaskQueue queue(&scheduler, 0);
  EXPECT_FALSE(queue.push([] {})); // closed until its target is set
  scheduler.set_target(std::make_shared<Counter>());
  EXPECT_TRUE(queue.push([] {}));
  scheduler.wait_idle();
}

} // namespace
} // namespace ostrel::media
