// The per-holder reference to a stored record.
#include <gtest/gtest.h>

#include <future>
#include <utility>

#include "backend/graph/sync_ref.h"
#include "backend/pass_base/camera.h"

namespace {

using namespace ostrel::backend;

// A thread may not call try_lock on a std::mutex it already holds, so the attempt runs on another
// one. The async policy forces a real thread; a deferred task would run on the caller inside
// get().
bool lockable_from_another_thread(std::mutex& mutex) {
  return std::async(std::launch::async,
                    [&] {
                      const bool got = mutex.try_lock();
                      // Releases the mutex again so that the probe leaves it as it was.
                      if (got) {
                        mutex.unlock();
                      }
                      return got;
                    })
      .get();
}

TEST(SyncRef, ReadsTheStoredRecordUnderItsOwnMutex) {
  Camera camera;
  SyncRef<Camera> ref(camera);
  SyncRef<Camera> other(camera);
  EXPECT_EQ(ref.record, &camera);
  // Two references to one record do not share a mutex, so locking one does not block holders of
  // the other.
  EXPECT_NE(ref.mutex.get(), other.mutex.get());
  {
    auto reading = ref.lock();
    camera.fovy = 60.0; // writers take no lock
    EXPECT_DOUBLE_EQ(ref.record->fovy, 60.0);
    EXPECT_FALSE(lockable_from_another_thread(*ref.mutex));
    EXPECT_TRUE(lockable_from_another_thread(*other.mutex));
  }
  EXPECT_TRUE(lockable_from_another_thread(*ref.mutex));
}

TEST(SyncRef, MovesWithItsMutex) {
  Camera camera;
  SyncRef<Camera> ref(camera);
  std::mutex* const mutex = ref.mutex.get();
  // The mutex is held through a pointer, so its address survives the move even though a std::mutex
  // itself cannot be moved.
  SyncRef<Camera> moved(std::move(ref));
  EXPECT_EQ(moved.mutex.get(), mutex);
  EXPECT_EQ(moved.record, &camera);

  Camera other_camera;
  SyncRef<Camera> other(other_camera);
  // Assignment replaces both the record and the mutex that `other` had.
  other = std::move(moved);
  EXPECT_EQ(other.record, &camera);
  EXPECT_EQ(other.mutex.get(), mutex);
  // The moved-from references are destroyed at scope end without a mutex to wait on.
}

} // namespace
