// What the test hosts of `quillmere batch` give the command: searches on the
// engines of the test's local server (QUILLMERE_TEST_PORT), short retry
// pauses and a minute of --on-check wait=N that lasts a tenth of a second.
#pragma once

#include "batch/batch_command.h"
#include "testing/local_engines.h"

inline BatchCommandConfig TestBatchConfig() {
    BatchCommandConfig config;
    config.engines = LocalEngines(qEnvironmentVariableIntValue("QUILLMERE_TEST_PORT"));
    config.retryDelaysMs = {100, 100};
    config.loadLimitMs = 10000;
    config.checkMinuteMs = 100;
    return config;
}
