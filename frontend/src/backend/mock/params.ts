// What the page address asks of the simulated back end; read once per page load.
export interface MockParams {
  scenario: string;
  iso: string;
  zip: string;
  update: boolean;
  autoplay: boolean;
  // null: launches run their normal length and exit cleanly.
  runtime: number | null;
  exportFailure: number | null;
  verifyFails: boolean;
}

function integer(text: string | null): number | null {
  if (text === null || !/^-?\d+$/.test(text.trim())) return null;
  return Number(text);
}

export function readMockParams(search: string): MockParams {
  const query = new URLSearchParams(search);
  const exportParam = query.get("export") ?? "";
  return {
    scenario: query.get("mock") || "not-installed",
    iso: query.get("iso") || "Nimbus Raiders (USA).iso",
    zip: query.get("zip") || "kestrun-0.2.0-macos-arm64.zip",
    update: query.get("update") === "1",
    autoplay: query.get("autoplay") === "1",
    runtime: integer(query.get("runtime")),
    exportFailure: exportParam.startsWith("fail") ? integer(exportParam.slice(4)) : null,
    verifyFails: query.get("verify") === "fail",
  };
}
