// Installing pair review's routines into the hook tables of lower stages.
#include "pairs/pair_review_hooks.h"

#include "core/stage_hooks.h"
#include "pairs/pc_adjacency.h"

void install_pair_review_hooks() { sorting_hooks.pc_adjacency_measure = pc_adjacency_measure; }
