# Forced cancellation cannot run under AddressSanitizer: scripts/test runs the
# tests labelled "plain" once more from a build without sanitizers.
ov_add_test(tst_killablethread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_killablethread.cpp LIBS ov::runtime
            LABELS plain)
