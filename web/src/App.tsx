import { Link, Route, Routes } from 'react-router';
import { StartRedirect } from './identity/auth';
import { StartPage } from './StartPage';

export function App() {
  return (
    <Routes>
      <Route
        path="/"
        element={
          <>
            <StartPage />
            <StartRedirect />
          </>
        }
      />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}

function NotFound() {
  return (
    <p>
      This page does not exist. <Link to="/">Go to the start page</Link>
    </p>
  );
}
