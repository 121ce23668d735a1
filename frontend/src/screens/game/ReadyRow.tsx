import { Icon } from "../../widgets/icons";
import { OptionsMenu } from "../../widgets/OptionsMenu";

interface ReadyRowProps {
  running: boolean;
  onPlay: () => void;
  onOpenData: () => void;
  onVerify: () => void;
  onExport: () => void;
  onReextract: () => void;
  onUninstall: () => void;
}

export function ReadyRow({ running, onPlay, onOpenData, onVerify, onExport, onReextract, onUninstall }: ReadyRowProps) {
  return (
    <div className="ready-row panel-enter">
      <button type="button" className="btn btn-primary btn-lg play-button" disabled={running} onClick={onPlay}>
        <Icon name="play" />
        {running ? "Running…" : "Play"}
      </button>
      <OptionsMenu
        label="More options"
        items={[
          { icon: "folder", label: "Open data folder", onSelect: onOpenData },
          { icon: "check", label: "Verify files", onSelect: onVerify, disabled: running },
          { icon: "external", label: "Export assets…", onSelect: onExport, disabled: running },
          { icon: "disc", label: "Re-extract from ISO", onSelect: onReextract, disabled: running },
          { icon: "trash", label: "Uninstall data", onSelect: onUninstall, danger: true, disabled: running },
        ]}
      />
    </div>
  );
}
