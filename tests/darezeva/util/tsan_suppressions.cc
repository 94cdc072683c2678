// ThreadSanitizer cannot see the reference count of std::exception_ptr: libstdc++
// updates it with atomics compiled without instrumentation. A failure object shared by
// a task's results and rethrown on the caller's thread is therefore freed by whichever
// thread drops the last reference, and the sanitizer reports that free as a race with the
// caller's earlier reads. Only that release path is suppressed; use after free stays the
// address sanitizer's to find. The message of a std::runtime_error is a reference-counted
// string that copies of the error share, counted the same way: a copy rethrown on the
// caller's thread while a task's result drops the original is the same false report.
// mktime (which the archive library's zip reader calls) reloads the time zone on every call
// under the C library's own lock, which the sanitizer cannot see either, so two threads
// unpacking zip archives at once are reported as racing in tzset_internal.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "race:std::__exception_ptr::exception_ptr::_M_release\n"
         "race:std::runtime_error::~runtime_error\n"
         "race:tzset_internal\n";
}
#endif
