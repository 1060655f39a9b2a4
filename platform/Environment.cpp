/*
 * Builds the run's stack of file steps and picks the topmost layer present.
 */
#include "platform/Environment.h"

#include "platform/FaultInjection.h"
#include "platform/FileSteps.h"
#include "platform/PlantedFault.h"

namespace platform {

// A null layer is skipped: without planted_, faults_ wraps system_ directly.
Environment::Environment()
    : system_(MakeSystemSteps(temporaries_)),
      planted_(WithPlantedFault(*system_)),
      faults_(WithFailurePoints(planted_ ? *planted_ : *system_, paths_)),
      steps_(faults_    ? faults_.get()
             : planted_ ? planted_.get()
                        : system_.get()) {}

// Defined here because deleting through unique_ptr needs FileSteps complete.
Environment::~Environment() = default;

}  // namespace platform
