#include "observe/vnc_password.h"

#include <errno.h>
#include <gcrypt.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {

// The fixed key of VNC password files. VNC's DES takes each key byte's bits
// in the reverse order of standard DES, so the key is mirrored for libgcrypt.
const uint8_t kFixedKey[8] = {23, 82, 107, 6, 35, 78, 88, 7};

uint8_t mirrored(uint8_t byte) {
    uint8_t result = 0;
    for (int bit = 0; bit < 8; ++bit) {
        result = (uint8_t)((result << 1) | ((byte >> bit) & 1));
    }
    return result;
}

}  // namespace

bool readVncPasswordFile(const char* path, char* password, size_t size) {
    FILE* file = fopen(path, "rb");
    if (!file) {
        fprintf(stderr, "orbitarium-observe: cannot read the password file '%s': %s\n", path,
                strerror(errno));
        return false;
    }
    // The full-control password comes first; a view-only one may follow.
    uint8_t encrypted[8];
    const size_t got = fread(encrypted, 1, sizeof encrypted, file);
    fclose(file);
    if (got != sizeof encrypted) {
        fprintf(stderr, "orbitarium-observe: '%s' is not a VNC password file (too short)\n", path);
        return false;
    }
    uint8_t key[8];
    for (int i = 0; i < 8; ++i) {
        key[i] = mirrored(kFixedKey[i]);
    }
    uint8_t plain[8] = {};
    gcry_check_version(nullptr);
    gcry_cipher_hd_t cipher = nullptr;
    const bool decoded =
        gcry_cipher_open(&cipher, GCRY_CIPHER_DES, GCRY_CIPHER_MODE_ECB, 0) == 0 &&
        gcry_cipher_setkey(cipher, key, sizeof key) == 0 &&
        gcry_cipher_decrypt(cipher, plain, sizeof plain, encrypted, sizeof encrypted) == 0;
    gcry_cipher_close(cipher);
    // Not left on the stack; explicit_bzero is not optimised away as a last store.
    explicit_bzero(encrypted, sizeof encrypted);
    const size_t length = strnlen((const char*)plain, sizeof plain);
    if (!decoded || length + 1 > size) {
        explicit_bzero(plain, sizeof plain);
        fprintf(stderr, "orbitarium-observe: cannot decode the password file '%s'\n", path);
        return false;
    }
    memcpy(password, plain, length);
    password[length] = '\0';
    explicit_bzero(plain, sizeof plain);
    return true;
}
