// The hook tables of upward calls (see stage_hooks.h).
#include "core/stage_hooks.h"

ReaderThreadSteps reader_thread_steps;
FormatReaderHooks format_reader_hooks;
ProgramHooks program_hooks;
WorkFileSteps work_file_steps;
ClusterStageHooks cluster_stage_hooks;
SortingHooks sorting_hooks;
AcfHooks acf_hooks;
