// Compiled into every executable of an AddressSanitizer build: leaks that third-party libraries
// keep until the process ends (libdbus's connection data, the Wayland client library's proxies)
// are not this program's, and would otherwise fail every run that touches them.

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n"
           "leak:libwayland-client.so\n";
}
