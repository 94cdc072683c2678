// Linked into optimised executables only, which carry libcrypto's static archive for the
// Base64 codec (platform/base64.h). That codec pulls in libcrypto's allocation helpers, and
// their one reference to OPENSSL_cleanse would pull in the archive's member that also holds
// the CPU feature probe, which the archive runs at every start from the executable's
// initialisation section: a dozen CPUID instructions, each a trap to the hypervisor on a
// virtual machine, for a process that never runs a cipher or a digest. Defining the
// function here keeps that member, and its probe, out of the link. Should code of the
// executable ever need the member for real (a digest, say), the link fails on a second
// definition of this function, and this file goes.
#include <openssl/crypto.h>

#include <cstring>

extern "C" void OPENSSL_cleanse(void* ptr, size_t len) { ::explicit_bzero(ptr, len); }
