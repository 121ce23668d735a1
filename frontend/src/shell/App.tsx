import { useEffect } from "react";
import { screenOf, useHashRoute } from "../state/routes";
import { useLauncher } from "../state/LauncherProvider";
import { Main } from "../screens/Main";
import { Sidebar } from "./Sidebar";
import { TitleBar } from "./TitleBar";
import { ToastList } from "./ToastList";
import { UpdateBanner } from "./UpdateBanner";
import { watchFocus } from "../widgets/focusWatch";
import { refuseHeldKeys } from "../widgets/heldKeys";

export function App() {
  const { snapshot } = useLauncher();
  const { parts, go } = useHashRoute();
  const screen = screenOf(parts, snapshot?.playable ?? []);
  useEffect(watchFocus, []);
  useEffect(refuseHeldKeys, []);
  return (
    <div className="app">
      <TitleBar />
      <UpdateBanner />
      <div className="app-body">
        <Sidebar parts={parts} go={go} />
        <main className="app-main" key={parts[0]}>
          <Main screen={screen} go={go} />
        </main>
      </div>
      <ToastList />
    </div>
  );
}
