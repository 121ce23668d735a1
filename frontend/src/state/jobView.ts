import { createContext, useContext } from "react";
import type { JobView } from "./launcherState";

// The running job changes with every progress event; only the screens that draw it listen here, so
// those events leave the build lists and the settings page alone.
export const JobViewContext = createContext<JobView | null>(null);

export function useJobView(): JobView | null {
  return useContext(JobViewContext);
}
