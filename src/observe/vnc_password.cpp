#include "observe/vnc_password.h"

#include <errno.h>
#include <fcntl.h>
#include <gcrypt.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/terminal_text.h"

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

namespace {

void cannotRead(const char* path, const char* reason) {
    char shown[1024];
    fprintf(stderr, "orbitarium-observe: cannot read the password file '%s': %s\n",
            terminalText(path, shown, sizeof shown), reason);
}

}  // namespace

bool readVncPasswordFile(const char* path, char* password, size_t size) {
    // Not blocking, so that a FIFO without a writer is refused, not waited on.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        cannotRead(path, strerror(errno));
        return false;
    }
    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const bool directory = S_ISDIR(status.st_mode);
        close(fd);
        cannotRead(path, directory ? "it is a directory" : "it is not a regular file");
        return false;
    }
    // The full-control password comes first; a view-only one may follow.
    uint8_t encrypted[8];
    size_t got = 0;
    while (got < sizeof encrypted) {
        const ssize_t n = read(fd, encrypted + got, sizeof encrypted - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += (size_t)n;
    }
    close(fd);
    if (got != sizeof encrypted) {
        char shown[1024];
        fprintf(stderr, "orbitarium-observe: '%s' is not a VNC password file (too short)\n",
                terminalText(path, shown, sizeof shown));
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
        char shown[1024];
        fprintf(stderr, "orbitarium-observe: cannot decode the password file '%s'\n",
                terminalText(path, shown, sizeof shown));
        return false;
    }
    memcpy(password, plain, length);
    password[length] = '\0';
    explicit_bzero(plain, sizeof plain);
    return true;
}
