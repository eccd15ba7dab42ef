// EngineInstallPhase and EngineInstallProgress live with the install report.
#pragma once

#include "Resolver/Store/EngineInstallReport.hpp"
