import type { ReactNode } from "react";
import type { ReleaseInfo } from "../../backend/records";
import { Icon } from "../../widgets/icons";

interface ReleaseTableProps {
  enabled: boolean;
  error: string | null;
  loading: boolean;
  releases: ReleaseInfo[];
  row: (release: ReleaseInfo) => ReactNode;
}

function Message({ error = false, children }: { error?: boolean; children: ReactNode }) {
  return (
    <tr>
      <td colSpan={4} className={`table-message${error ? " is-error" : ""}`}>
        {children}
      </td>
    </tr>
  );
}

function Rows({ enabled, error, loading, releases, row }: ReleaseTableProps) {
  if (!enabled) {
    return [0, 1, 2].map((i) => (
      <tr key={i} className="placeholder-row" aria-hidden="true">
        <td colSpan={4}>
          <span />
        </td>
      </tr>
    ));
  }
  if (error) {
    return (
      <Message error>
        <Icon name="warn" /> {error}
      </Message>
    );
  }
  if (releases.length === 0 && !loading) return <Message>No releases published yet.</Message>;
  return releases.map(row);
}

// The Official list: a failed load shows inside the table, and a feed that is off shows grey rows. The focus a
// row's action takes from its control stays in the list (the feed's form below is nobody's next step).
export function ReleaseTable(props: ReleaseTableProps) {
  return (
    <table className="release-table" data-focus-list="">
      <colgroup>
        <col style={{ width: "18%" }} />
        <col style={{ width: "16%" }} />
        <col />
        <col className="action-column" />
      </colgroup>
      <thead>
        <tr>
          <th>Version</th>
          <th>Date</th>
          <th>Changes</th>
          <th>
            <span className="visually-hidden">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        <Rows {...props} />
      </tbody>
    </table>
  );
}
