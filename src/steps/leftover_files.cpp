#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"

namespace sm2::steps {

void LockWorkingDirectory() { static_cast<void>(files::LockDirectoryUntilExit(".")); }

void RemoveLeftoverFiles() {
  for (const char* name : {PrivateKeyFile, PublicKeyFile, TestImageName, TestEncryptedImageName,
                           TestDecryptedImageName}) {
    files::RemoveLeftoverNewFiles(name);
  }
}

}  // namespace sm2::steps
