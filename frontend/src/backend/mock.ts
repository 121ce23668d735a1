import type { BackendTransport } from "./backend";
import type { Invoke } from "./commands";
import { mockHandlers, launch } from "./mock/handlers";
import { EventHub } from "./mock/hub";
import { exporting, extraction, startJob, verification } from "./mock/jobs";
import { readMockParams } from "./mock/params";
import { home } from "./mock/samples";
import { createWorld, defaultExportDir, isBusy, type World } from "./mock/world";

const noWindowOperation = () => Promise.resolve();

// What each scenario sets going once the page listens for job events.
function startScenario(world: World, hub: EventHub) {
  const image = (name: string) => `${home}/Games/${name}`;
  switch (world.params.scenario) {
    case "verifying":
      startJob(world, hub, "verify", verification(world, { slow: true }));
      break;
    case "exporting":
    case "exported": {
      const folder = defaultExportDir(world, "nr1");
      world.exportDirs.nr1 = folder;
      startJob(world, hub, "export", exporting(world, folder, { slow: world.params.scenario === "exporting" }));
      break;
    }
    case "extracting":
      startJob(world, hub, "extract", extraction(world, image(world.params.iso), { slow: true, startFraction: 0.46 }));
      break;
    case "error21":
      startJob(world, hub, "extract", extraction(world, image("Nimbus Raiders (Europe).iso"), { slow: false }));
      break;
    case "error20":
      startJob(world, hub, "extract", extraction(world, image("Other Game (USA).iso"), { slow: false }));
      break;
    case "sequel":
      startJob(world, hub, "extract", extraction(world, image("Nimbus Raiders 2 - Iron Tide (USA).iso"), { slow: false }));
      break;
  }
  // No event tells the page that a game has started: it starts as the page begins to listen, so the
  // snapshot that the page fetches once it listens shows it running. A scenario's job leaves no room for it.
  if (world.params.autoplay && !isBusy(world)) launch(world, hub, "nr1");
}

export function createMockBackend(): BackendTransport {
  const world = createWorld(readMockParams(window.location.search));
  const hub = new EventHub(() => startScenario(world, hub));
  const handlers = mockHandlers(world, hub);
  // Answers come back asynchronously, as they do over the bridge.
  const invoke: Invoke = (command, args) =>
    Promise.resolve().then(() => (handlers[command] as (args: unknown) => unknown)(args)) as ReturnType<Invoke>;
  return {
    mode: "mock",
    invoke,
    listen: hub.listen,
    window: { minimize: noWindowOperation, toggleMaximize: noWindowOperation, close: noWindowOperation },
  };
}
