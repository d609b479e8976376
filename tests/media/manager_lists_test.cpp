/*
 * Checks the two lists that let a manager visit its objects without owning them: a registry that
 * updates them and a list of schedulers, each aimed at one object. Both drop an entry once its
 * object has been released elsewhere. The probes write their ids to a shared log, so one
 * comparison covers who was visited and in which order.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "media/media_manager_lists.h"

namespace ostrel::media {
namespace {

struct Probe {
  Probe(int id, std::vector<int>* log) : id(id), log(log) {}
  void update() { log->push_back(id); }
  bool needs_update() const { return true; }
  bool is_idle() {
    log->push_back(id);
    return true;
  }
  void process() {}
  int id;
  std::vector<int>* log;
};

TEST(MediaManagerLists, AnObjectGoneBeforeItsFirstPassIsDroppedWithoutAnUpdate) {
  std::vector<int> updates;
  manager::ObjectRegistry<Probe> registry;
  auto a = std::make_shared<Probe>(1, &updates);
  auto b = std::make_shared<Probe>(2, &updates);
  auto c = std::make_shared<Probe>(3, &updates);
  registry.add(a);
  registry.add(b);
  registry.add(c);
  b.reset(); // released before the pass that takes it in
  // The result counts the objects updated: 1 and 3, as 2 expired while waiting to be taken in.
  EXPECT_EQ(registry.update_all(), 2u);
  EXPECT_EQ(updates, (std::vector<int>{1, 3}));
  EXPECT_EQ(registry.size(), 2u);

  a.reset();
  // The temporary is the only owner, so the object dies at the end of this statement.
  registry.add(std::make_shared<Probe>(4, &updates)); // made and gone between passes
  EXPECT_EQ(registry.update_all(), 1u);
  // The log was not cleared, so only the last 3 comes from this pass.
  EXPECT_EQ(updates, (std::vector<int>{1, 3, 3}));
  EXPECT_EQ(registry.size(), 1u);
}

struct ProcessProbe {
  void operator()(const std::shared_ptr<Probe>& p) const { p->process(); }
};
struct SkipProbe {
  // Asking a probe logs its id, which makes the order of visits visible.
  bool operator()(const std::shared_ptr<Probe>& p) const { return p->is_idle(); }
};

// Records its destruction as the negative id of its probe.
class RecordingScheduler : public IRemoveTaskScheduler<Probe, ProcessProbe, SkipProbe> {
public:
  RecordingScheduler(TaskScheduler* owner, int id, std::vector<int>* log)
      : IRemoveTaskScheduler(owner), id_(id), log_(log) {}
  // The minus sign tells a destruction from a visit in the same log.
  ~RecordingScheduler() override { log_->push_back(-id_); }

private:
  int id_;
  std::vector<int>* log_;
};

TEST(MediaManagerLists, AReleasedObjectsSchedulerIsDestroyedAndTheOthersKeepTheirOrder) {
  TaskScheduler pool(1);
  std::vector<int> log;
  manager::SchedulerList list;
  std::vector<std::shared_ptr<Probe>> objects;
  for (int id = 1; id <= 3; ++id) {
    objects.push_back(std::make_shared<Probe>(id, &log));
    auto scheduler = std::make_unique<RecordingScheduler>(&pool, id, &log);
    scheduler->set_target(objects.back());
    list.add(std::move(scheduler));
  }
  // The count covers the schedulers whose object is alive, although these idle probes have nothing
  // to process.
  EXPECT_EQ(list.schedule_all(), 3u);
  EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));

  log.clear();
  // Drops the only strong reference; the scheduler's target does not keep the object alive.
  objects[1].reset();
  EXPECT_EQ(list.schedule_all(), 2u);
  EXPECT_EQ(log, (std::vector<int>{1, 3, -2})); // asked in order, then the expired one destroyed in the same pass
  log.clear();
  // Another pass shows that the expired entry is really gone and is not destroyed or visited
  // twice.
  EXPECT_EQ(list.schedule_all(), 2u);
  EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

} // namespace
} // namespace ostrel::media
