// SPDX-License-Identifier: MIT
// The names of the files through which the steps hand over their results,
// relative to the working directory. Fixed when the program is built.
#pragma once

namespace sm2::steps {

inline const char* const PrivateKeyFile = "private_key.pem";
inline const char* const PublicKeyFile = "public_key.pem";
inline const char* const TestImageName = "superman.jpg";
inline const char* const TestEncryptedImageName = "superman_encrypted";
inline const char* const TestDecryptedImageName = "superman_decrypted.jpg";

}  // namespace sm2::steps
