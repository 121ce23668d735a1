import { useState } from "react";
import type { JobView } from "../../state/launcherState";

// A finished job's last view stays on the screen until the status fetched after it is in: between the two,
// the status still tells of the time before the job, and drawing it would flash the old state.
export function useShownJob(job: JobView | null, statusCurrent: boolean): JobView | null {
  const [last, setLast] = useState(job);
  if (last !== job && (job !== null || statusCurrent)) setLast(job);
  return job ?? (statusCurrent ? null : last);
}
