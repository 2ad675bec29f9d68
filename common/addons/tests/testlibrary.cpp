// A library addon's library for the tests.
extern "C" __attribute__((visibility("default"))) int ov_test_library_answer()
{
    return 42;
}
