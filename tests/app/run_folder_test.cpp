// A folder of its own for every run: a taken name (by a run of the same second, or anything else)
// moves the run to the next free numbered name.

#include "app/run_folder.h"

#include "geometry/input_error.h"
#include "tests/app/config_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace veldor {
namespace {

namespace fs = std::filesystem;

TEST(RunFolder, TakesTheNextFreeNumberedName) {
  testing::ScratchFolder folder;
  const std::string name = (folder.path / "2017-06-30 14.05.09 200 100").string();
  EXPECT_EQ(createRunFolder(name), name);
  EXPECT_EQ(createRunFolder(name), name + " (2)");
  std::ofstream(name + " (3)") << "a file in the way";
  fs::create_directory(name + " (4)");
  EXPECT_EQ(createRunFolder(name), name + " (5)");
  EXPECT_TRUE(fs::is_directory(name + " (5)"));
  EXPECT_TRUE(fs::is_empty(name + " (5)"));
}

TEST(RunFolder, NamesAFolderThatCannotBeCreated) {
  testing::ScratchFolder folder;
  const std::string missingParent = (folder.path / "missing" / "run").string();
  try {
    createRunFolder(missingParent);
    FAIL() << "created";
  } catch (const InputError& error) {
    EXPECT_EQ(std::string(error.what()),
              " --(!) Cannot create the output folder " + missingParent + ": No such file or directory");
  }
  std::ofstream(folder.path / "runs") << "a file in the way";
  EXPECT_THROW(createSharedFolder((folder.path / "runs").string()), InputError);
  EXPECT_NO_THROW(createSharedFolder((folder.path / "shared").string()));
  EXPECT_NO_THROW(createSharedFolder((folder.path / "shared").string()));  // shared: an existing one is fine
}

// Two runs into one shared folder would mix their files: while one holds the folder's lock, another is
// refused at once, naming the folder and the process that holds it; the lock goes with its holder.
TEST(RunFolder, ALockKeepsASecondRunOutOfASharedFolder) {
  testing::ScratchFolder folder;
  const std::string shared = (folder.path / "Result").string();
  createSharedFolder(shared);
  {
    const FolderLock first(shared);
    // A lock taken through another open file, as another process takes it.
    try {
      const FolderLock second(shared);
      FAIL() << "locked twice";
    } catch (const InputError& error) {
      EXPECT_EQ(std::string(error.what()), " --(!) The output folder " + shared + " is in use by another veldor run (process " +
                                               std::to_string(::getpid()) + "): two runs would mix their files there; "
                                               "wait for it to end, or set genericFolderName 0");
    }
  }
  EXPECT_NO_THROW(FolderLock again(shared));
  const std::string missing = (folder.path / "missing").string();
  EXPECT_THROW(FolderLock{missing}, InputError);
}

}  // namespace
}  // namespace veldor
