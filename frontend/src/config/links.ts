// Addresses the help page opens. The core opens nothing but https links, so only those belong here.
export const productPage = "https://kestrun.dev/";
export const launcherIssues = "https://github.com/kestrun-builds/kestrun-launcher/issues";

export interface HelpLink {
  title: string;
  text: string;
  url: string;
}

export const helpLinks: readonly HelpLink[] = [
  { title: "Getting started", text: "How to dump your disc and install the game data.", url: productPage },
  { title: "Report a problem", text: "Open an issue with your launcher and game logs attached.", url: launcherIssues },
  { title: "Compatibility", text: "Which discs and releases are supported.", url: productPage },
];
