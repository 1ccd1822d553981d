// SPDX-License-Identifier: MIT
// The copies of the picture, testing::kEncryptedFile (its tail in clear) and
// testing::kDecryptedFile, are readable by no one who cannot read the
// picture: not by the owner of a file they replace, unless that is the
// picture's owner; not through a group other than the picture's. A root
// run in a user's directory on that user's picture leaves the user's files
// the user's.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kRoot = 0;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kUsers = 100;  // a second group of the unprivileged user below

constexpr const char* kCopies[] = {testing::kEncryptedFile, testing::kDecryptedFile};

// Who owns a file, and its permission bits.
struct Owned {
  uid_t uid;
  gid_t gid;
  mode_t mode;
};

// Who runs steps 3 and 4, and where.
enum class Run {
  kAsRoot,        // root, in the unprivileged user's directory
  kAsRootSticky,  // root, in a directory of root's that all may write, sticky
  kAsUser,        // uid 65534 in groups 65534 and 100, in its own directory
};

struct CopyCase {
  const char* name;
  Run run;
  Owned picture;
  Owned earlier;  // both copies there before; mode 0: none
  Owned expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

constexpr Owned kNone{0, 0, 0};

const CopyCase kCases[] = {
    // Root runs.
    {"planted_by_another_user",
     Run::kAsRootSticky,
     {kRoot, kRoot, 0600},
     {kNobody, kNogroup, 0666},
     {kRoot, kRoot, 0600}},
    {"another_owner_than_the_pictures",
     Run::kAsRoot,
     {kRoot, kRoot, 0644},
     {kNobody, kNogroup, 0644},
     {kRoot, kRoot, 0644}},
    // The earlier group is not kept: the copies get root's, here the
    // picture's, and keep their group bits; where root's is not the
    // picture's either, they lose them.
    {"group_other_than_the_pictures",
     Run::kAsRoot,
     {kNobody, kRoot, 0640},
     {kNobody, kNogroup, 0640},
     {kNobody, kRoot, 0640}},
    {"group_other_than_the_pictures_and_roots",
     Run::kAsRoot,
     {kNobody, kUsers, 0640},
     {kNobody, kNogroup, 0660},
     {kNobody, kRoot, 0600}},
    {"group_of_the_picture",
     Run::kAsRoot,
     {kNobody, kRoot, 0640},
     {kNobody, kRoot, 0660},
     {kNobody, kRoot, 0640}},
    {"users_own_directory_and_picture",
     Run::kAsRoot,
     {kNobody, kNogroup, 0644},
     {kNobody, kNogroup, 0664},
     {kNobody, kNogroup, 0644}},
    {"new_in_the_pictures_group",
     Run::kAsRoot,
     {kNobody, kRoot, 0640},
     kNone,
     {kRoot, kRoot, 0640}},
    {"new_in_another_group", Run::kAsRoot, {kNobody, kNogroup, 0640}, kNone, {kRoot, kRoot, 0600}},
    // Runs of an ordinary user.
    {"user_new_in_another_group",
     Run::kAsUser,
     {kNobody, kUsers, 0640},
     kNone,
     {kNobody, kNogroup, 0600}},
    {"user_new_in_the_pictures_group",
     Run::kAsUser,
     {kNobody, kNogroup, 0640},
     kNone,
     {kNobody, kNogroup, 0640}},
    {"user_kept_group_of_the_picture",
     Run::kAsUser,
     {kNobody, kUsers, 0640},
     {kNobody, kUsers, 0660},
     {kNobody, kUsers, 0640}},
    {"user_group_other_than_the_pictures",
     Run::kAsUser,
     {kNobody, kUsers, 0640},
     {kNobody, kNogroup, 0660},
     {kNobody, kNogroup, 0600}},
    {"user_others_within_the_pictures",
     Run::kAsUser,
     {kNobody, kNogroup, 0604},
     {kNobody, kNogroup, 0666},
     {kNobody, kNogroup, 0604}},
};

class PictureCopiesTest : public ::testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give files to other users";
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");  // the child works in this very directory
    previousMask_ = ::umask(022);
  }
  void TearDown() override {
    if (::geteuid() != 0) return;
    ::umask(previousMask_);
    GTEST_FLAG_SET(death_test_style, savedStyle_);
  }

  static void Give(const char* name, Owned owned) {
    ASSERT_EQ(::chown(name, owned.uid, owned.gid), 0) << name;
    ASSERT_EQ(::chmod(name, owned.mode), 0) << name;
  }

  testing::ScratchDir dir_;
  std::string savedStyle_;
  mode_t previousMask_ = 022;
};

TEST_P(PictureCopiesTest, IsReadableByNoOneWhoCannotReadThePicture) {
  const CopyCase& c = GetParam();
  steps::GenerateKeyPairs(testing::TestRandom());
  testing::WriteFileBytes(testing::kPictureFile,
                          testing::ReadFileBytes(testing::ExamplePicturePath()));
  Give(".", {kNobody, kNogroup, 0755});
  Give(testing::kPrivateKeyFile, {kNobody, kNogroup, 0600});
  Give(testing::kPublicKeyFile, {kNobody, kNogroup, 0644});
  Give(testing::kPictureFile, c.picture);
  if (c.earlier.mode != 0) {
    for (const char* copy : kCopies) {
      testing::WriteFileText(copy, "earlier");
      Give(copy, c.earlier);
    }
  }
  if (c.run == Run::kAsRootSticky) Give(".", {kRoot, kRoot, 01777});
  EXPECT_EXIT(
      {
        if (c.run == Run::kAsUser &&
            (::setgroups(1, &kUsers) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
          ::_exit(2);
        }
        steps::TestImageEncrypt();
        steps::TestImageDecrypt();
        ::_exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  for (const char* copy : kCopies) {
    SCOPED_TRACE(copy);
    struct stat info {};
    ASSERT_EQ(::stat(copy, &info), 0);
    EXPECT_EQ(info.st_uid, c.expected.uid);
    EXPECT_EQ(info.st_gid, c.expected.gid);
    EXPECT_EQ(info.st_mode & 07777, c.expected.mode) << std::oct << (info.st_mode & 07777);
  }
  EXPECT_EQ(testing::ReadFileBytes(testing::kDecryptedFile),
            testing::ReadFileBytes(testing::ExamplePicturePath()));
}

INSTANTIATE_TEST_SUITE_P(, PictureCopiesTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace sm2
