// Whether the test is built with a sanitizer that maps shadow memory
// (AddressSanitizer, ThreadSanitizer, MemorySanitizer, HWASan), as the
// compiler says, whatever option of the build asked for it: such a build
// needs far more address space than a test's memory limit leaves, and its
// tests under a limit are skipped.  PELAGOR_TEST_SANITIZED is 1 or 0.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_HWADDRESS__)
#define PELAGOR_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(hwaddress_sanitizer)
#define PELAGOR_TEST_SANITIZED 1
#endif
#endif
#ifndef PELAGOR_TEST_SANITIZED
#define PELAGOR_TEST_SANITIZED 0
#endif
