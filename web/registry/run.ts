// What one run of the page remembers of models, forgotten at once (a test's fresh run).
import { clearRegistry } from "./registry";
import { forgetShippedModels } from "./shipped";
import { forgetLoading } from "./sites";

export function forgetRun(): void {
  clearRegistry();
  forgetShippedModels();
  forgetLoading();
}
