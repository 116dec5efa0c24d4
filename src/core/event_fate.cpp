// The observer of the unclustering steps (none unless a study installs one).
#include "core/event_fate.h"

std::function<void(UnclusteringStep)> unclustering_observer;
