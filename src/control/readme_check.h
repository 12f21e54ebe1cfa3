// The check of the readme section before any work is done: every "%" must open an accepted
// variable.
#pragma once

int check_readme();
