/*
 * Runs the start step of each named module from the two start chains under one shared context, so
 * a test brings up just the modules it names.
 */
#include "tests/support/module_start.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/module_list.h"
#include "engine/core/startup.h"

namespace testsupport {

void StartModules(std::initializer_list<std::string_view> names) {
  engine::ModuleFunctionTable& table = engine::Modules();
  if (table.setup.Constructor == nullptr) engine::modules::FillModuleFunctionTable(table);
  const engine::modules::StartContext context{engine::Core(), table, &engine::EngineErrorRecord(), nullptr};
  for (std::string_view name : names) {
    bool found = false;
    for (auto chain : {engine::modules::FirstStartChain(), engine::modules::SecondStartChain()}) {
      for (const engine::modules::StartStep& step : chain) {
        if (name != step.name) continue;
        // The search goes on after a match, so a name found more than once has each of its steps
        // run.
        step.start(context);
        found = true;
      }
    }
    if (!found) ADD_FAILURE() << "no module " << std::string(name) << " in the start chains";
  }
}

}  // namespace testsupport
