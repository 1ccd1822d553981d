// SPDX-License-Identifier: MIT
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"

namespace sm2::steps {

void LockWorkingDirectory() { static_cast<void>(files::LockDirectoryUntilExit(".")); }

// The names the run writes; the picture is never written, so nothing
// beside it is ever the run's.
void RemoveLeftoverFiles() {
  for (const char* name :
       {PrivateKeyFile, PublicKeyFile, TestEncryptedImageName, TestDecryptedImageName}) {
    files::RemoveLeftoverNewFiles(name);
  }
}

}  // namespace sm2::steps
